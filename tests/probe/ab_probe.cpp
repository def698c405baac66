// A test entry point into the exit routine: powers the headless machine on
// like the game, sets the game's exit screen, and calls ab_exit with the code
// given, after setting the clues from PROBE_CLUE and PROBE_CLUENUM (and, with
// PROBE_TMPFILE, after making a temporary file it never removes). For abort
// codes the game itself cannot reach.
#include "diag/abort.h"
#include "game/lifecycle.h"
#include "platform/dos.h"
#include "platform/hosts/hosts.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    MachineConfig cfg;
    std::string error;
    if (argc != 2 || !machine_config_from_env(cfg, error) || !cfg.headless) {
        std::fprintf(stderr, "usage: BLIP_SCRIPT=s.txt ab_probe CODE\n%s\n", error.c_str());
        return 2;
    }
    Host* host = headless_host_create(cfg, error);
    if (!host) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    machine_power_on(cfg, host);
    ab_set_exit_screen(exit_screen);
    if (const char* clue = dos_getenv("PROBE_CLUE")) ab_setclue(clue);
    if (const char* n = dos_getenv("PROBE_CLUENUM")) ab_setcluenum(dos_atoi(n));
    if (dos_getenv("PROBE_TMPFILE")) {
        char path[256];
        if (DFILE* f = dos_tmpfile_create(path, sizeof path)) dos_fputs("a screen save", f);
    }
    if (const char* mode = dos_getenv("PROBE_MODE")) {
        Regs r;
        r.ax = uint16_t(dos_atoi(mode));
        int_call(0x10, r);
    }
    ab_exit(int16_t(std::atoi(argv[1])));
}
