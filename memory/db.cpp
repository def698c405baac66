// Resource databases: a text index (.dbk) naming numbered entries and a data
// file (.dbo) holding their bytes. A load brings as many entries as fit into
// expanded memory, then (with TRYEMM) into conventional memory, highest
// priority first and smallest first within a priority; what fits nowhere is
// left out and reported missing.
#include "memory/db.h"

#include "diag/abort.h"
#include "memory/emm.h"
#include "platform/dos.h"
#include "platform/pc.h"

#include <cstring>

// Turns an index and a data file into a table of entries that callers reach by @-number. db_load
// reads the index twice, places the bytes, undoes delta coding and, on request, converts them to
// signed bytes, in that order. place_level, the priority now being placed, is shared state of
// pick_next and relist_skipped, so one load must finish before another begins. Callers then take a
// pointer with db_lock and give it back with db_unlock, one lock per database at a time, since
// locking an entry in expanded memory changes the page mapping.
uint8_t place_level;

namespace {

// EMPTY must stay 0, because the zero fill of mem_calloc is what marks unused numbers. Entries
// remain LISTED, and usable, when the whole data file went into expanded memory; SKIPPED ones did
// not fit in the current pass.
enum : uint8_t { EMPTY = 0, PLACED = 1, LISTED = 2, SKIPPED = 3 };

constexpr uint32_t PAGE = 16384;
constexpr uint32_t CONV_RESERVE = 64000;  // conventional memory left for the rest of the program
constexpr uint32_t CONV_MAX_ENTRY = 65500;
constexpr int LINE_MAX = 255;             // fgets limit: 254 characters and the terminator
constexpr int NAME_MAX = 99;

[[noreturn]] void fail(const char* clue, int16_t code) {
    ab_setclue(clue);
    ab_exit(code);
}

// Where the lines start: right after a header's 0x1A among the first bytes.
void skip_header(DFILE* f) {
    int32_t len = dos_filelength(f);
    // The last byte is left out of the search, so a closing 1Ah in a short file is not taken for a
    // header's. An empty file gives -1 and the loop does not run.
    int32_t n = len - 1 < 80 ? len - 1 : 80;
    int32_t start = 0;
    dos_fseek(f, 0, 0);
    for (int32_t i = 0; i < n; ++i) {
        int c = dos_fgetc(f);
        if (c < 0) break;
        if (c == 0x1A) {
            start = i + 1;
            break;
        }
    }
    dos_fseek(f, start, 0);
}

// The next line that holds something, without its CR and LF; false at the end.
bool next_line(DFILE* f, char* line) {
    // A line longer than 254 characters comes back in pieces, each treated as a line of its own.
    while (dos_fgets(line, LINE_MAX, f)) {
        line[strcspn(line, "\r\n")] = 0;
        if (line[0] != 0 && line[0] != 0x1A) return true;
    }
    return false;
}

// Gives 0 when nothing is LISTED, the same as for a real priority 0, so pick_next tells the two
// apart with its own flag.
uint8_t highest_listed_priority(const db_record* db) {
    uint8_t high = 0;
    for (uint16_t i = 0; i < db->entry_count; ++i)
        if (db->entries[i].state == LISTED && db->entries[i].priority > high) high = db->entries[i].priority;
    return high;
}

// The next entry to place, or -1.
int32_t pick_next(db_record* db) {
    for (;;) {
        int32_t best = -1;
        bool any = false;
        for (uint16_t i = 0; i < db->entry_count; ++i) {
            const db_entry& e = db->entries[i];
            if (e.state != LISTED) continue;
            any = true;
            // The strict comparison lets the lowest @-number win among equal lengths.
            if (e.priority == place_level && (best < 0 || e.length < db->entries[best].length)) best = i;
        }
        if (best >= 0) return best;
        if (!any) return -1;
        // This level is used up but others remain: with priorities 5, 5 and 2, the level moves to
        // 2 after both 5s. The next round is sure to find an entry, so the loop ends.
        place_level = highest_listed_priority(db);
    }
}

void relist_skipped(db_record* db) {
    for (uint16_t i = 0; i < db->entry_count; ++i)
        if (db->entries[i].state == SKIPPED) db->entries[i].state = LISTED;
    place_level = highest_listed_priority(db);
}

// Makes the number look as if it had never been listed. Space the entry held in expanded memory is
// not given back to the block.
void drop(db_entry& e) {
    e.state = EMPTY;
    if (e.name) mem_free(e.name);
    if (e.data) mem_free(e.data);
    e.name = nullptr;
    e.data = nullptr;
}

// Pass 1: the highest @-number decides the size of the entry table.
int32_t highest_atnum(DFILE* dbk, char* line) {
    // Starting at -1 makes an index without lines give an entry count of 0.
    int32_t high = -1;
    skip_header(dbk);
    while (next_line(dbk, line)) {
        char* comma = std::strchr(line, ',');
        if (!comma) fail(line, AB_DB);
        if (comma[1] != '@') fail("no @", AB_DB);
        int16_t n = dos_atoi(comma + 2);
        if (n < 0) {
            ab_setcluenum(n);
            fail("negative @-num", AB_DB);
        }
        if (n > high) high = n;
    }
    return high;
}

// Pass 2: one entry from each line.
void read_entries(db_record* db, DFILE* dbk, char* line, bool keep_names) {
    skip_header(dbk);
    while (next_line(dbk, line)) {
        char* field[7];
        field[0] = line;
        for (int i = 1; i < 7; ++i) {
            char* comma = std::strchr(field[i - 1], ',');
            if (!comma) fail(line, AB_DB);  // line is cut at its first comma by now
            *comma = 0;
            field[i] = comma + 1;
        }
        if (std::strlen(field[0]) > NAME_MAX) field[0][NAME_MAX] = 0;
        int16_t n = dos_atoi(field[1] + 1);
        // Within the table, because pass 1 took its size from these same lines and refused
        // negative numbers.
        db_entry& e = db->entries[n];
        if (e.state != EMPTY) {
            ab_setcluenum(n);
            fail("dupe @-num", AB_DB);
        }
        e.state = LISTED;
        e.name = keep_names ? mem_strdup(field[0]) : nullptr;
        e.data = nullptr;
        e.atnum = uint16_t(n);
        e.offset = uint32_t(dos_atol(field[2]));
        e.length = uint32_t(dos_atol(field[3]));
        e.type = uint16_t(dos_atoi(field[4]));
        e.size = uint32_t(dos_atol(field[5]));
        const char* i = std::strchr(field[6], 'i');
        // Only the number after the first 'i' counts: "i3" gives 3. It is kept in one byte, so 256
        // would become 0.
        e.priority = i ? uint8_t(dos_atoi(i + 1)) : 0;
    }
}

// Copies length bytes of the .dbo from its current position into the
// expanded-memory block from byte at onward, through physical page 0.
void copy_to_emm(db_record* db, DFILE* dbo, uint32_t at, uint32_t length) {
    while (length > 0) {
        emm_map(db->emm_handle, 0, uint16_t(at / PAGE));
        uint32_t in_page = at % PAGE;
        // Stops at the page's end: 20000 bytes from 20000 on go as 12768 bytes into page 1 at
        // 3616, then 7232 into page 2 at 0.
        uint32_t n = PAGE - in_page < length ? PAGE - in_page : length;
        uint32_t got = dos_fread(emm_frame(0) + in_page, 1, n, dbo);
        if (got < n) std::memset(emm_frame(0) + in_page + got, 0x80, n - got);
        at += n;
        length -= n;
    }
}

// Makes the block a mirror of the data file, so the offsets from the index stay valid without
// placing entries one by one.
void load_whole_file(db_record* db, DFILE* dbo) {
    emm_save(db->emm_handle);
    dos_fseek(dbo, 0, 0);
    for (uint16_t p = 0; uint32_t(p) * PAGE < db->dbo_length; ++p) {
        emm_map(db->emm_handle, 0, p);
        if (dos_fread(emm_frame(0), 1, PAGE, dbo) < PAGE) break;
    }
    emm_restore(db->emm_handle);
}

void place_in_emm(db_record* db, DFILE* dbo) {
    // A failed allocation leaves the handle at -1, which the first mapping
    // below stops at.
    db->emm_handle = emm_alloc(emm_state.free_pages);
    db->emm_pages = emm_state.free_pages;
    uint32_t capacity = uint32_t(db->emm_pages) * PAGE, used = 0;
    while (used < capacity) {
        int32_t i = pick_next(db);
        if (i < 0) break;
        db_entry& e = db->entries[i];
        if (e.length > capacity - used) {
            // Takes the entry out of pick_next's choice, so the loop moves on; a smaller one of
            // lower priority may still fit.
            e.state = SKIPPED;
            continue;
        }
        e.state = PLACED;
        emm_save(db->emm_handle);
        dos_fseek(dbo, int32_t(e.offset), 0);
        copy_to_emm(db, dbo, used, e.length);
        emm_restore(db->emm_handle);
        // Until here the offset was a position in the data file, needed by the seek above; from
        // now on it is a position in the expanded-memory block, as db_lock and delta_decode_emm
        // expect.
        e.offset = used;
        used += e.length;
    }
}

void place_in_conventional(db_record* db, DFILE* dbo) {
    while (mem_total_free() > CONV_RESERVE) {
        int32_t i = pick_next(db);
        if (i < 0) break;
        db_entry& e = db->entries[i];
        // The loop condition keeps this subtraction from wrapping. With 100000 bytes free, an
        // entry of up to 36000 is taken.
        if (e.length > mem_total_free() - CONV_RESERVE || e.length > CONV_MAX_ENTRY) {
            e.state = SKIPPED;
            continue;
        }
        e.data = static_cast<uint8_t*>(mem_alloc(e.length));
        // The total may be free only in pieces, so an allocation can fail even after the size
        // test.
        if (!e.data) {
            e.state = SKIPPED;
            continue;
        }
        dos_fseek(dbo, int32_t(e.offset), 0);
        uint32_t got = dos_fread(e.data, 1, e.length, dbo);
        if (got < e.length) std::memset(e.data + got, 0x80, e.length - got);
        e.state = PLACED;
    }
}

// Running sum in place, modulo 256: 10, 5, 250 becomes 10, 15, 9. The first byte of an entry
// stands as it is, and previous carries the sum from one chunk to the next.
void delta_decode(uint8_t* p, uint32_t n, uint8_t& previous, bool first) {
    for (uint32_t j = 0; j < n; ++j) {
        if (first && j == 0) previous = p[0];
        else previous = p[j] = uint8_t(p[j] + previous);
    }
}

// A delta-coded entry in expanded memory, walked through a 32 KB window so
// that 16 KB from any start inside a page can be read in one piece.
void delta_decode_emm(db_record* db, const db_entry& e) {
    emm_save(db->emm_handle);
    uint8_t previous = 0;
    uint16_t q = uint16_t(e.offset / PAGE);
    // An entry of 20000 bytes at 20000 takes two steps, both starting at 3616 in the window: 16384
    // bytes over pages 1 and 2, then 3616 bytes from page 2.
    for (uint32_t done = 0; done < e.length; done += PAGE, ++q) {
        emm_map(db->emm_handle, 0, q);
        emm_map(db->emm_handle, 1, uint16_t(q + 1));
        uint32_t n = e.length - done < PAGE ? e.length - done : PAGE;
        delta_decode(emm_frame(0) + e.offset % PAGE, n, previous, done == 0);
    }
    emm_restore(db->emm_handle);
}

// Works in place, so it must run just once per load. By now an entry without a data pointer lies
// in expanded memory.
void decode(db_record* db) {
    for (uint16_t i = 0; i < db->entry_count; ++i) {
        db_entry& e = db->entries[i];
        if (e.state == EMPTY) continue;
        if (e.type == 0) continue;
        if (e.type != 1) {
            // A type other than 0 (plain) and 1 (delta) cannot be decoded, so the entry is
            // reported missing rather than handed out raw.
            drop(e);
            continue;
        }
        if (e.length == 0) continue;
        if (e.data) {
            uint8_t previous = 0;
            delta_decode(e.data, e.length, previous, true);
        } else {
            delta_decode_emm(db, e);
        }
    }
}

// Flips the top bit: 0 becomes -128, 80h becomes 0 and FFh becomes 127 when read as signed.
void add_80(uint8_t* p, uint32_t n) {
    for (uint32_t j = 0; j < n; ++j) p[j] = uint8_t(p[j] + 0x80);
}

// Must follow decode: on delta-coded bytes the added 80h would pile up in the running sum and
// cancel out in every second byte.
void to_signed(db_record* db) {
    if (db->emm_handle != -1) {
        emm_save(db->emm_handle);
        // Goes by pages rather than entries, so each byte of the block changes exactly once, gaps
        // included.
        for (uint16_t p = 0; p < db->emm_pages; ++p) {
            emm_map(db->emm_handle, 0, p);
            add_80(emm_frame(0), PAGE);
        }
        emm_restore(db->emm_handle);
    }
    for (uint16_t i = 0; i < db->entry_count; ++i) {
        db_entry& e = db->entries[i];
        if (e.state == PLACED && e.data) add_80(e.data, e.length);
    }
}

}  // namespace

// The record must arrive with loaded at 0. Returns 1, leaving it untouched, when there is no
// expanded memory and DB_TRYEMM is not given; wrong flags, a second load, missing files or a
// malformed index end the program.
int16_t db_load(db_record* db, const char* name, uint32_t flags) {
    if (!(flags & DB_ATNUM)) fail("must be ATNUM", AB_DB);
    if (flags & DB_TRYEMM) flags |= DB_USEEMM;
    if (!(flags & DB_USEEMM)) fail("must be USEEMM", AB_DB);
    bool emm = emm_available();
    if (!emm) {
        flags &= ~DB_USEEMM;
        if (!(flags & DB_TRYEMM)) return 1;
    }
    if (db->loaded) {
        char clue[160];
        dos_snprintf(clue, sizeof clue, "db_load: db already loaded! (%s)", name);
        fail(clue, AB_GENERIC);
    }

    db->loaded = 1;
    db->lock_count = 0;
    db->flags = flags;
    db->emm_handle = -1;
    db->emm_pages = 0;
    char base[80];
    dos_snprintf(base, sizeof base, "%s", name);
    // The name may come with or without an extension, as both file names are built from what
    // precedes the first dot.
    if (char* dot = std::strchr(base, '.')) *dot = 0;
    char dbo_name[96], dbk_name[96];
    dos_snprintf(dbo_name, sizeof dbo_name, "%s.dbo", base);
    dos_snprintf(dbk_name, sizeof dbk_name, "%s.dbk", base);
    DFILE* dbo = dos_fopen(dbo_name, "rb");
    DFILE* dbk = dos_fopen(dbk_name, "rb");
    if (!dbo || !dbk) {
        if (dbo) dos_fclose(dbo);
        if (dbk) dos_fclose(dbk);
        char clue[240];
        dos_snprintf(clue, sizeof clue, "db_load: missing file(s): '%s' or '%s'", dbo_name, dbk_name);
        fail(clue, AB_NOFILE);
    }
    db->dbo_length = uint32_t(dos_filelength(dbo));

    char line[LINE_MAX];
    int32_t high = highest_atnum(dbk, line);
    db->entry_count = uint16_t(high + 1);
    // At least one entry is requested, so that a null result means lack of memory and not an empty
    // index.
    db->entries = static_cast<db_entry*>(mem_calloc(db->entry_count ? db->entry_count : 1, sizeof(db_entry)));
    if (!db->entries) fail("dbp->entries", AB_NOMEM);
    read_entries(db, dbk, line, flags & DB_KEEPNAMES);

    // An entry reaching past the end of the data file would be read as
    // whatever happened to be in memory: it is left out instead.
    for (uint16_t i = 0; i < db->entry_count; ++i) {
        db_entry& e = db->entries[i];
        // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that
        // could overflow. A negative number in the index has become a huge one and fails here too.
        if (e.state == LISTED && (e.offset > db->dbo_length || e.length > db->dbo_length - e.offset)) drop(e);
    }
    place_level = highest_listed_priority(db);

    bool whole_file = false;
    // Rounded up to whole pages: 40000 bytes need 3.
    uint32_t needed = (db->dbo_length + PAGE - 1) / PAGE;
    if (emm && needed > 0) {
        emm_pages();
        if (needed <= emm_state.free_pages) {
            int16_t h = emm_alloc(uint16_t(needed));
            if (h == -1) {
                db->loaded = 0;
                mem_free(db->entries);
                db->entries = nullptr;
                db->entry_count = 0;
                dos_fclose(dbo);
                dos_fclose(dbk);
                return 0;
            }
            db->emm_handle = h;
            db->emm_pages = uint16_t(needed);
            load_whole_file(db, dbo);
            whole_file = true;
        } else if (emm_state.free_pages > 0) {
            place_in_emm(db, dbo);
        }
    }
    if (!whole_file) {
        // What was too big for expanded memory gets a second chance in conventional memory, again
        // from the highest priority down.
        relist_skipped(db);
        if (flags & DB_TRYEMM) place_in_conventional(db, dbo);
        // After this, any entry that is not EMPTY has its bytes in memory, which db_exists and
        // db_lock rely on.
        for (uint16_t i = 0; i < db->entry_count; ++i)
            if (db->entries[i].state == LISTED || db->entries[i].state == SKIPPED) drop(db->entries[i]);
    }

    decode(db);
    if (flags & DB_TOSIGNED) to_signed(db);
    dos_fclose(dbo);
    dos_fclose(dbk);
    return 0;
}

int16_t db_exists(db_record* db, int16_t n) {
    return db->loaded && (db->flags & DB_ATNUM) && n >= 0 && n < db->entry_count &&
           db->entries[n].state != EMPTY;
}

// Gives a pointer to byte k of entry n, while length_out receives the length of the whole entry,
// not what is left after k. The pointer holds until db_unlock; a second lock before that ends the
// program.
uint8_t* db_lock(db_record* db, int16_t n, uint32_t* length_out, uint32_t k) {
    if (!db->loaded) {
        if (length_out) *length_out = 0;
        return nullptr;
    }
    if (db->lock_count != 0) fail("locked!", AB_DB);
    db->lock_count = 1;
    if (!(db->flags & DB_ATNUM)) fail("must be ATNUM", AB_DB);
    if (!(db->flags & (DB_USEEMM | DB_TRYEMM))) fail("must be USEEMM|TRYEMM", AB_DB);
    if (n >= 0 && n < db->entry_count && db->entries[n].state != EMPTY) {
        const db_entry& e = db->entries[n];
        if (length_out) *length_out = e.length;
        if (e.data) return e.data + k;
        // The test on k also turns away entries of length 0, for which the length - 1 below would
        // wrap.
        if (db->emm_handle != -1 && k < e.length) {
            uint32_t g = e.offset + k;
            uint32_t first = g / PAGE, last = (e.offset + e.length - 1) / PAGE;
            // The frame shows four pages at most. For 100000 bytes at 20000 and k = 0, pages 1 to
            // 4 of 1 to 7 are mapped, leaving 61920 bytes readable from the pointer; the rest
            // needs an unlock and a new lock with a larger k.
            uint32_t count = last - first + 1 < 4 ? last - first + 1 : 4;
            emm_save(db->emm_handle);
            for (uint32_t p = 0; p < count; ++p) emm_map(db->emm_handle, uint16_t(p), uint16_t(first + p));
            return emm_frame(0) + g % PAGE;
        }
    }
    // A failed lock leaves nothing held, so the caller need not unlock after a null.
    db->lock_count = 0;
    if (length_out) *length_out = 0;
    return nullptr;
}

// Does nothing when no lock is held, so an extra call is harmless.
void db_unlock(db_record* db) {
    if (db->lock_count == 0) return;
    db->lock_count = 0;
    if (db->emm_handle != -1) emm_restore(db->emm_handle);
}

// Gives a bracketed placeholder instead of null, so the result can be printed directly; "<undef>"
// is what a used entry shows when loaded without DB_KEEPNAMES.
const char* db_name(db_record* db, int16_t n) {
    if (!(db->flags & DB_ATNUM)) return "<no atnum>";
    if (n < 0 || n >= db->entry_count) return "<bad atnum>";
    const db_entry& e = db->entries[n];
    if (e.state == EMPTY) return "<unused>";
    if (!e.name) return "<undef>";
    return e.name;
}
