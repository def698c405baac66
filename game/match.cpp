// One match: the game graphics, the fixed-order frame (ships, end test, sun,
// in-match keys, pacing) and the title lettering at the start.
#include "game/match.h"

#include "diag/abort.h"
#include "filevue/filevue.h"
#include "game/draw.h"
#include "game/settings.h"
#include "game/setup.h"
#include "game/ship.h"
#include "game/sun.h"
#include "input/keyboard.h"
#include "input/timing.h"
#include "video/modes.h"

void logo_strokes_draw() {
    // The lettering is laid out for a 640-unit screen and scaled to the world.
    float s = float(world_width) / 640.0f;
    int16_t x0 = int16_t((world_width - 350.0 * s) / 2.0);
    const int16_t* e = logo_strokes;
    while (e[0] != -1) {
        if (e[0] == -2) {
            x0 = int16_t(x0 + e[1] * s);
        } else {
            bpgraf_line(int16_t(e[0] * s + x0), int16_t(e[1] * s + 50), int16_t(e[2] * s + x0),
                        int16_t(e[3] * s + 50), 15);
        }
        e += 4;
    }
}

void match_play() {
    video_setmode(video_mode);
    bpgraf_clear(settings.bgcolor);
    bool first_frame = true;
    frames_per_tick = 2;
    kbd_install();
    flare_countdown = 2500;
    for (;;) {
        int exploding = 0, still_exploding = 0;
        for (ship_state& ship : players) {
            ship_update(&ship);
            if (ship.explode_count != 0) {
                ++exploding;
                if (ship.explode_count > 1) {
                    --ship.explode_count;
                    ++still_exploding;
                }
            }
        }
        if (exploding > 0 && still_exploding == 0) return;
        sun_update(1);

        if (key_state[SC_ESC] & 1) return;
        if (key_state[SC_F10]) return;
        if (key_state[SC_F1]) {
            kbd_restore();
            video_setmode(0x03);
            show_help();
            return;
        }
        if (key_state[SC_F2]) {
            kbd_restore();
            video_setmode(0x03);
            setup_screen();
            return;
        }
        if (key_state[SC_P] & 1) {
            kbd_restore();
            if (get_key() == KEY_ESC) ab_exit(AB_NORMAL);
            kbd_install();
        }
        // A key that reached the BIOS (after Scroll Lock handed it back).
        if (key_ready()) {
            if (get_key() == KEY_ESC) ab_exit(AB_NORMAL);
            kbd_install();
        }

        if (first_frame) {
            first_frame = false;
            logo_strokes_draw();
            bpgraf_flush();
            for (int i = 0; i < 50; ++i) {
                sun_update(0);
                frame_wait();
            }
            bpgraf_clear(settings.bgcolor);
            kbd_install();
        }
        frame_wait();
    }
}
