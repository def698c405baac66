// The spine: the entry point and its one rule, the start-up sequence run
// while the logo is up, and the exit screen of a normal end.
#include "game/lifecycle.h"

#include "config/kcfg.h"
#include "diag/abort.h"
#include "game/draw.h"
#include "game/settings.h"
#include "game/sfx.h"
#include "game/sun.h"
#include "game/title.h"
#include "image/lcr.h"
#include "input/keyboard.h"
#include "input/timing.h"
#include "memory/emm.h"
#include "mouse/mouse.h"
#include "platform/conio.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "sound/audio.h"
#include "text/font.h"
#include "video/modes.h"
#include "video/palette.h"

#include <cstring>

// Tick count taken once the logo has faded in. logo_hold measures its 50 and 100 tick limits from
// it, so logo_show has to run first.
uint32_t logo_start_tick;
int16_t* sunray_ring;

namespace {

const char LOGO[] = "vant.lcr";

// The palette tables of the logo screen.
uint8_t logo_black[768];
uint8_t logo_colours[768];

void bios_setmode(uint8_t mode) {
    Regs r;
    r.ax = mode;
    int_call(0x10, r);
}

// The players' keys, whatever config.ini held (0 leaves a word alone).
void bind_keys() {
    // The offset grows by two for each 16-bit word: i = 4 puts 0x04 at KCFG_KEY1 + 8, while words
    // 2 and 3 keep what they held.
    static const uint16_t key1[6] = {0x02, 0x03, 0, 0, 0x04, 0x05};
    static const uint16_t key2[6] = {0x4F, 0x50, 0, 0, 0x51, 0x1C};
    for (int i = 0; i < 6; ++i) {
        if (key1[i]) kcfg_set_word(KCFG_KEY1 + 2 * i, key1[i]);
        if (key2[i]) kcfg_set_word(KCFG_KEY2 + 2 * i, key2[i]);
    }
    kcfg_set_word(KCFG_FLAG60, 1);
    kcfg_set_word(KCFG_FLAG61, 2);
}

}  // namespace

int blip_main(int argc, char** argv) {
    // Registered before anything else, so the early exits below already have it in place.
    ab_set_exit_screen(exit_screen);
    if (argc != 1) {
        dos_printf("%s\nBLIP - no usage options. Edit BLIP.CFG for more information\n", argv[0]);
        dos_exit(1);
    }
    game_startup();
    title_loop();
}

// The order matters. The logo goes up first so the loading happens behind it, kcfg_init precedes
// bind_keys so the fixed keys win over the loaded ones, and bpgraf_init comes last because it
// leaves the logo's video mode and needs the vidmode and bgcolor that settings_read fills in.
void game_startup() {
    logo_show();
    settings_read();
    kcfg_init();
    bind_keys();
    emm_initialize();
    // 400 zeroed bytes, room for 200 int16_t values.
    sunray_ring = static_cast<int16_t*>(mem_calloc(400, 1));
    if (!sunray_ring) {
        ab_clue = "sunrays";
        ab_exit(AB_NOMEM);
    }
    dos_srand(uint32_t(dos_time()));
    font_select(builtin_font);
    audio_init();
    sfx_load();
    logo_hold();
    bpgraf_init();
}

void logo_show() {
    // Opened only to learn whether the file is there, while the screen is still in text mode and
    // the hint can be read.
    if (DFILE* f = dos_fopen(LOGO, "rb")) {
        dos_fclose(f);
    } else {
        con_clrscr();
        dos_printf("\n\nProblem!  Unable to access file '%s'.\n\n", LOGO);
        dos_printf("Hint:  be sure to use the EXTRACT feature of WinZip first to extract all\n");
        dos_printf("game files to a new folder before running this program.\n\n");
        dos_printf("For more hints please visit our website at:\n\n");
        dos_printf("\thttps://blip.example.org/\n\n");
        dos_printf("Winzip is available free at:\n\n");
        dos_printf("\thttps://www.winzip.com/\n\n");
        dos_printf("Thank you!! (Press Any Key)\n");
        get_key();
        dos_exit(1);
    }
    bios_setmode(0x13);
    // With all 256 colours black the picture is decoded unseen, and the fade then brings it up
    // whole.
    std::memset(logo_black, 0, sizeof logo_black);
    pal_set(logo_black, 256, 0);
    rixfile_open(LOGO);
    rixfile_palette(logo_colours);
    rixfile_decode(0, 0, 320, 200, draw_surface);
    rixfile_close();
    pal_fade(logo_black, logo_colours, 8, 0);
    logo_start_tick = tick_count();
}

// Time spent loading since logo_show counts towards the limits: if start-up took 60 ticks, a key
// is accepted on the first pass, and after more than 100 the loop ends after one pass.
void logo_hold() {
    // Keys in the first 50 ticks are thrown away; after that a key ends the
    // logo; after 100 ticks it ends by itself. The pass counter bounds the
    // wait should the tick count be reset at midnight meanwhile.
    uint32_t i = 0;
    bool done = false;
    while (!done) {
        ++i;
        uint32_t now = tick_count();
        wait_tick();
        if (i > 50 || now > logo_start_tick + 50) {
            if (key_ready()) done = true;
        } else {
            flush_keys();
        }
        if (i > 100 || now > logo_start_tick + 100) done = true;
    }
    rixfile_open(LOGO);
    rixfile_palette(logo_colours);
    rixfile_close();
    std::memset(logo_black, 0, sizeof logo_black);
    pal_fade(logo_colours, logo_black, 8, 0);
    // The 64000 bytes (320 x 200) are cleared while the palette is still black; restoring the
    // default colours first would flash the logo in wrong ones.
    std::memset(screen_surface, 0, 64000);
    pal_set(default_palette, 256, 0);
    flush_keys();
}

namespace {

void exit_prompt() {
    con_gotoxy(1, 25);
    con_textattr(15);
    con_cprintf("Press any key to exit");
    // The short wait before the flush discards keys still arriving from play, which would
    // otherwise dismiss the prompt at once.
    wait_ticks(5);
    flush_keys();
    mouse_show();
    do {
        mouse_poll();
    } while (!(mouse_state.buttons & 3) && !key_ready());
    get_key();
    flush_keys();
    mouse_hide();
    con_gotoxy(1, 25);
    con_textattr(7);
    // An empty string in a 70-wide field prints 70 blanks, enough to wipe the 21-character prompt.
    con_cprintf("%70s", "");
}

}  // namespace

void exit_screen() {
    con_textattr(7);
    con_clrscr();
    // 80 columns and the closing zero: a plus, 78 dashes, a plus.
    char rule[81];
    rule[0] = '+';
    std::memset(rule + 1, '-', 78);
    rule[79] = '+';
    rule[80] = 0;
    con_gotoxy(1, 1);
    con_cputs(rule);
    for (int row = 2; row <= 23; ++row) {
        con_gotoxy(1, row);
        con_putch('|');
        con_gotoxy(80, row);
        con_putch('|');
    }
    con_gotoxy(1, 24);
    con_cputs(rule);
    con_gotoxy(3, 2);
    con_textattr(12);
    con_cputs("Thank you for playing ");
    con_textattr(139);  // blinking light cyan
    con_cputs("BLIP");
    con_textattr(12);
    con_cputs("!");
    con_cputs("\n\r");
    exit_prompt();
    con_gotoxy(1, 24);
}
