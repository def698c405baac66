// The machine's power switch: read the settings, pick the host, power on,
// and start the program as DOS would, with its name and arguments.
//
// Under BLIP_REPLAY the recording is read and checked first, the settings
// and the time of day come from it, and the run moves into its private
// folder; under BLIP_RECORD the recording starts once the machine is on.
// Either way a setting, script or recording that is wrong stops here, with
// status 2, before the program starts.
#include "platform/bot/bot.h"
#include "platform/dos.h"
#include "platform/hosts/hosts.h"
#include "platform/run/replay.h"
#include "platform/run/run.h"
#include "platform/run/session.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    window_gl_probe_here = true;
    if (std::getenv("BLIP_GL_PROBE")) return window_gl_probe();
    run_attach();
    MachineConfig cfg;
    std::string error;
    if (!machine_config_from_env(cfg, error)) {
        std::fprintf(stderr, "blip: %s\n", error.c_str());
        return 2;
    }
    BotSetting bots;
    if (const char* s = std::getenv("BLIP_BOT"); s && !bot_setting_parse(s, bots, error)) {
        std::fprintf(stderr, "blip: %s\n", error.c_str());
        return 2;
    }
    // Two machines: each may seat the computer for its own player only.
    if (bots.seated[std::getenv("BLIP_JOIN") ? 0 : 1] && (std::getenv("BLIP_HOST") || std::getenv("BLIP_JOIN"))) {
        std::fprintf(stderr, "blip: BLIP_BOT: in a game of two machines the computer plays this machine's own player, "
                             "seat %d, got '%s'\n", std::getenv("BLIP_JOIN") ? 2 : 1, std::getenv("BLIP_BOT"));
        return 2;
    }
    const char* record_path = std::getenv("BLIP_RECORD");
    const char* replay_path = std::getenv("BLIP_REPLAY");
    if (record_path && !*record_path) {
        std::fprintf(stderr, "blip: BLIP_RECORD: expected a file name, got ''\n");
        return 2;
    }
    if (record_path && replay_path) {
        std::fprintf(stderr, "blip: BLIP_RECORD and BLIP_REPLAY: a replay is not recorded again\n");
        return 2;
    }
    if (replay_path) {
        if (!replay_load(replay_path, error)) {
            std::fprintf(stderr, "blip: BLIP_REPLAY: %s: %s\n", replay_path, error.c_str());
            return 2;
        }
        replay_configure(cfg);
    } else if (!cfg.headless) {
        // The time of day comes from the host once, at power-on; from then on
        // it is the machine's own clock.
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        cfg.clock_seconds = uint32_t(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
        cfg.unix_time = int64_t(t);
    }
    // A session: the joiner's settings come from the host.
    bool session = session_requested();
    if (session && replay_path) {
        std::fprintf(stderr, "blip: BLIP_REPLAY: a replay is not played over the network\n");
        return 2;
    }
    if (session && !cfg.headless) session_waiting_hook = window_host_waiting;
    if (session && !session_open(cfg, argc, argv, error)) {
        std::fprintf(stderr, "blip: session: %s\n", error.c_str());
        return 2;
    }
    // Static: the host lives until the process ends, also on the early
    // returns below that refuse to start the machine.
    static Host* host;
    if (cfg.headless) {
        host = headless_host_create(cfg, error);
        if (!host) {
            std::fprintf(stderr, "blip: script %s\n", error.c_str());
            return 2;
        }
    } else {
        host = window_host_create(cfg);
    }
    if (replay_path && !replay_enter_folder(error)) {
        std::fprintf(stderr, "blip: BLIP_REPLAY: %s\n", error.c_str());
        return 2;
    }
    if (session && !session_ready(error)) {
        std::fprintf(stderr, "blip: session: %s\n", error.c_str());
        return 2;
    }
    machine_power_on(cfg, host);
    if (!replay_path) bot_apply(bots);
    if (replay_path) replay_begin(argc, argv);
    if (session) session_begin(argc, argv);
    std::string record_to = session ? session_recording_path(record_path) : record_path ? record_path : "";
    if (!record_to.empty() && !record_begin(record_to, argc, argv, error)) {
        std::fprintf(stderr, "blip: BLIP_RECORD: %s\n", error.c_str());
        return 2;
    }
    dos_exit(blip_main(argc, argv));
}
