// pad_idle [plain] PADS: for measuring what an idle window costs with game
// controllers plugged in, run by hand under an X server. Plugs in PADS of
// SDL's virtual game controllers (they live in this process only), then
// either runs the game in its window as the blip program does, or (plain)
// a plain SDL program for comparison: a window that waits for events with
// SDL_WaitEvent until it is closed. The CPU time and the wake-ups are read
// from outside (/proc/PID/stat, /proc/PID/task/*/status).
#include "platform/dos.h"
#include "platform/hosts/hosts.h"
#include "tests/virtual_pad.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool attach(int pads) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    for (int i = 0; i < pads; ++i)
        if (virtual_pad_attach("virtual pad") < 0) return false;
    return true;
}

int plain() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* w = SDL_CreateWindow("plain", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
    if (!w) return 1;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i)) SDL_GameControllerOpen(i);
    SDL_Event e;
    while (SDL_WaitEvent(&e))
        if (e.type == SDL_QUIT) break;
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool is_plain = argc == 3 && std::strcmp(argv[1], "plain") == 0;
    if (argc != 2 && !is_plain) {
        std::fprintf(stderr, "usage: pad_idle [plain] PADS\n");
        return 2;
    }
    if (!attach(std::atoi(argv[argc - 1]))) {
        std::fprintf(stderr, "pad_idle: %s\n", SDL_GetError());
        return 1;
    }
    if (is_plain) return plain();
    MachineConfig cfg;
    std::string error;
    if (!machine_config_from_env(cfg, error) || cfg.headless) {
        std::fprintf(stderr, "pad_idle: %s (and no BLIP_SCRIPT)\n", error.c_str());
        return 2;
    }
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    cfg.clock_seconds = uint32_t(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    cfg.unix_time = int64_t(t);
    static Host* host = window_host_create(cfg);
    machine_power_on(cfg, host);
    char* args[] = {argv[0], nullptr};
    dos_exit(blip_main(1, args));
}
