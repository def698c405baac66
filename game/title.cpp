// The title screen: the picture, both scores and the keys, redrawn on every
// entry; and the key dispatch that starts matches, help, setup and quitting.
#include "game/title.h"

#include "filevue/filevue.h"
#include "game/match.h"
#include "game/setup.h"
#include "game/ship.h"
#include "image/lcr.h"
#include "input/keyboard.h"
#include "input/timing.h"
#include "popup/confirm.h"
#include "text/font.h"
#include "text/text.h"
#include "video/modes.h"
#include "video/palette.h"

#include <cstring>

namespace {

// Shows the title screen and hands control to whatever the player picks. title_loop draws, waits
// for a key and runs the chosen screen or match to its end, then draws again from scratch, since
// title_draw sets the video mode and palette itself.
const char TITLE_PICTURE[] = "bpttl001.lcr";
const char MAKER_NOTICE[] = "BLIP (c) 2026 the BLIP developers";

void line(int16_t column, int16_t row, uint16_t colour, const char* text) {
    text_goto(column, row);
    text_fg = colour;
    text_printf("%s", text);
}

void score_line(int16_t row, unsigned player, const ship_state& ship) {
    text_goto(11, row);
    text_fg = uint16_t(ship.color);
    // The cast keeps the score to 16 unsigned bits: 32766 plus 2 wraps to -32768 in the field but
    // prints as 32768.
    text_printf("Player %u Score: %u", player, unsigned(uint16_t(ship.score)));
}

}  // namespace

void title_draw() {
    kbd_restore();
    // Sets the ship colours that score_line prints in, and leaves the scores alone, so they carry
    // over from match to match.
    match_reset();
    video_setmode(0x13);
    // An all-black palette hides the picture while it is decoded; the second pal_set reveals it
    // complete.
    std::memset(title_palette, 0, sizeof title_palette);
    pal_set(title_palette, 256, 0);
    rixfile_open(TITLE_PICTURE);
    rixfile_palette(title_palette);
    rixfile_decode(0, 0, 320, 200, screen_surface);
    rixfile_close();
    pal_set(title_palette, 256, 0);
    font_select(builtin_font);
    line(5, 10, 7, MAKER_NOTICE);
    score_line(12, 1, players[0]);
    score_line(13, 2, players[1]);
    line(11, 16, 9, "F1 - Help");
    line(11, 18, 9, "F2 - Setup");
    line(11, 20, 9, "F9 - Reset Scores");
    line(11, 22, 9, "ESC - Quit to DOS");
    wait_ticks(15);
    line(5, 25, 7, "Any other key to start combat...");
}

void title_loop() {
    for (;;) {
        title_draw();
        // Drops keys pressed while the screen was being drawn, so they cannot start a match.
        flush_keys();
        bool again = false;
        while (!again) {
            if (!key_ready()) continue;
            switch (get_key()) {
                case KEY_ESC:
                    // When this returns, again is still false: the loop waits for another key
                    // without a redraw.
                    confirm_exit();  // ends the program on yes
                    break;
                case KEY_F1:
                    show_help();
                    again = true;
                    break;
                case KEY_F2:
                    setup_screen();
                    again = true;
                    break;
                case KEY_F9:
                    players[0].score = 0;
                    players[1].score = 0;
                    again = true;
                    break;
                default:
                    match_play();
                    again = true;
                    break;
            }
        }
    }
}
