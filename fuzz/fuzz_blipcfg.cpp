// blip.cfg. Input: a byte saying at which unknown-option prompt the player
// answers ESC (from 16 on: never; every other prompt gets Space), then the
// file. Checks: ESC ends the program with status 0 and leaves the file as
// the player wrote it; otherwise the file is rewritten, SUNSHOTS is 0..4,
// and reading the rewritten file asks nothing, changes no setting and
// writes it again byte for byte.
#include "fuzz/harness.h"
#include "game/settings.h"
#include "input/keyboard.h"

#include <cstring>

namespace {

constexpr uint16_t SPACE = 0x39, ESC = 0x01;

bool same(const game_settings& a, const game_settings& b) {
    return a.sunon == b.sunon && a.sunsize == b.sunsize && a.sundiam == b.sundiam && a.sunshots == b.sunshots &&
           a.gravsign == b.gravsign && a.gravity == b.gravity && a.damping == b.damping && a.edge == b.edge &&
           a.shotwarp == b.shotwarp && a.vidmode == b.vidmode && a.bgcolor == b.bgcolor && a.hyper == b.hyper &&
           a.one == b.one && a.two == b.two;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    uint8_t esc_at = data[0];
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    MachineConfig cfg;
    cfg.ems_pages = 0;
    fuzz_power_on(cfg);
    pending_key = -1;
    fuzz_write_file("blip.cfg", data + 1, size - 1);
    if (esc_at < 16) fuzz_keys(std::vector<uint16_t>(esc_at, SPACE), ESC);
    else fuzz_keys({}, SPACE);

    FuzzRun first = fuzz_run([] { settings_read(); }, 100 + size);
    FUZZ_CHECK(!first.hung, "every prompt is answered");
    FUZZ_CHECK(!fuzz_file_exists("blip.cfg.tmp"), "no half-written file is left");
    if (first.stopped) {
        FUZZ_CHECK(esc_at < 16 && fuzz_keys_pressed() > esc_at, "only ESC stops");
        FUZZ_CHECK(first.status == 0, "ESC is a normal end: status " + std::to_string(first.status));
        FUZZ_CHECK(fuzz_read_file("blip.cfg") == file, "the file stays as the player wrote it");
        return 0;
    }
    FUZZ_CHECK(settings.sunshots >= 0 && settings.sunshots <= 4, "SUNSHOTS from the file is 0..4");
    std::string written = fuzz_read_file("blip.cfg");
    game_settings read_first = settings;

    fuzz_power_on(cfg);
    pending_key = -1;
    FuzzRun again = fuzz_run([] { settings_read(); }, 100);
    FUZZ_CHECK(!again.stopped && !again.hung, "the rewritten file asks nothing");
    FUZZ_CHECK(same(settings, read_first), "the rewritten file gives the same settings");
    FUZZ_CHECK(fuzz_read_file("blip.cfg") == written, "and is written again byte for byte");
    return 0;
}
