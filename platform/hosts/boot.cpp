// The machine's power switch: read the settings, pick the host, power on,
// and start the program as DOS would, with its name and arguments.
#include "platform/dos.h"
#include "platform/hosts/hosts.h"

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    MachineConfig cfg;
    std::string error;
    if (!machine_config_from_env(cfg, error)) {
        std::fprintf(stderr, "blip: %s\n", error.c_str());
        return 2;
    }
    Host* host;
    if (cfg.headless) {
        host = headless_host_create(cfg, error);
        if (!host) {
            std::fprintf(stderr, "blip: script %s\n", error.c_str());
            return 2;
        }
    } else {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        cfg.clock_seconds = uint32_t(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
        host = window_host_create(cfg);
    }
    machine_power_on(cfg, host);
    dos_exit(blip_main(argc, argv));
}
