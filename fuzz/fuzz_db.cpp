// The resource database. Input: a byte choosing the expanded memory (none,
// one page, two pages, eight pages), a byte of extra load flags (bit 0
// KEEPNAMES, bit 1 TOSIGNED), the index length (two bytes, little-endian),
// the index (.dbk), then the data (.dbo). Loaded with ATNUM | TRYEMM as the
// game does. Checks: a refusal is a database (140), memory (10, 130) or
// internal (105) stop with a clue; a load leaves every present entry
// readable to its last byte through the lock the mixer takes (4 KB at a
// time from any offset) and only there, a lock at the entry's end gives
// nothing and leaves the database unlocked, conventional entries are at
// most 65500 bytes and leave 64000 bytes free (but for the rounding of the
// last block).
#include "fuzz/harness.h"
#include "input/brk.h"
#include "memory/db.h"
#include "memory/emm.h"
#include "platform/pc.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 18)) return 0;
    static const uint32_t pages[4] = {0, 1, 2, 8};
    uint32_t flags = DB_ATNUM | DB_TRYEMM | ((data[1] & 1) ? DB_KEEPNAMES : 0) | ((data[1] & 2) ? DB_TOSIGNED : 0);
    size_t dbk_len = std::min<size_t>(size_t(data[2] | data[3] << 8), size - 4);
    MachineConfig cfg;
    cfg.ems_pages = pages[data[0] & 3];
    fuzz_power_on(cfg);
    fuzz_write_file("f.dbk", data + 4, dbk_len);
    fuzz_write_file("f.dbo", data + 4 + dbk_len, size - 4 - dbk_len);
    emm_state = emm_state_t{};
    std::memset(emm_handles, 0, sizeof emm_handles);
    brk_depth = 0;
    emm_initialize();

    db_record db{};
    FuzzRun load = fuzz_run([&] { db_load(&db, "f", flags); });
    FUZZ_CHECK(!load.hung, "a load ends");
    if (load.stopped) {
        int s = load.status;
        FUZZ_CHECK(s == 140 || s == 10 || s == 130 || s == 105, "status " + std::to_string(s));
        FUZZ_CHECK(load.has_clue || s == 130, "a refusal names its reason");
        return 0;
    }
    if (!db.loaded) return 0;  // expanded memory for the whole file could not be had

    bool conventional = false;
    uint64_t budget = 4u << 20;  // bytes read per input, for speed
    for (uint16_t n = 0; n < db.entry_count && n < 0x8000; ++n) {
        if (!db_exists(&db, int16_t(n))) continue;
        const db_entry& e = db.entries[n];
        if (e.data) {
            conventional = true;
            FUZZ_CHECK(e.length <= 65500, "a conventional entry is at most 65500 bytes");
        }
        uint32_t length = 0xFFFFFFFFu;
        uint8_t* p = db_lock(&db, int16_t(n), &length, 0);
        db_unlock(&db);
        if (!p) {
            FUZZ_CHECK(length == 0, "a failed lock reports no length");
            FUZZ_CHECK(e.length == 0 && !e.data, "only an empty entry in expanded memory cannot be locked");
            continue;
        }
        FUZZ_CHECK(length == e.length, "the lock reports the entry's length");
        // As the mixer reads: a lock at the position, at most 4096 bytes, unlock.
        volatile uint8_t sum = 0;
        for (uint32_t at = 0; at < length && budget > 0;) {
            uint32_t run = std::min<uint32_t>(4096, length - at);
            uint8_t* q = db_lock(&db, int16_t(n), nullptr, at);
            FUZZ_CHECK(q, "every offset inside the entry can be locked");
            for (uint32_t i = 0; i < run; ++i) sum = uint8_t(sum + q[i]);
            db_unlock(&db);
            at += run;
            budget -= std::min<uint64_t>(budget, run);
        }
        if (!e.data) {
            FUZZ_CHECK(db_lock(&db, int16_t(n), &length, e.length) == nullptr, "nothing at the entry's end");
            FUZZ_CHECK(length == 0 && db.lock_count == 0, "and the database stays unlocked");
        }
    }
    // Each placement leaves 64000 bytes but for the rounding of its block.
    if (conventional) FUZZ_CHECK(mem_total_free() + 15 + MEM_GUARD_BYTES >= 64000, "64000 bytes stay free");
    return 0;
}
