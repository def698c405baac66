// ab_exit: text mode back, the user's text preferences, keyboard and speaker
// back, the abort code's message and the clues, then the standard exit with
// the at-exit handlers. A normal end (0 or 20) shows the exit screen and may
// change directory and chain to another program.
#include "diag/abort.h"

#include "input/keyboard.h"
#include "platform/conio.h"
#include "platform/dos.h"
#include "platform/pc.h"

#include <cstring>

const char* ab_clue = nullptr;
uint32_t ab_cluenum = 0;

void ab_setclue(const char* text) {
    auto* copy = static_cast<char*>(mem_alloc(uint32_t(std::strlen(text) + 1)));
    if (copy) {
        std::strcpy(copy, text);
        ab_clue = copy;
    } else {
        ab_clue = text;
    }
}

void ab_setcluenum(int16_t n) { ab_cluenum = uint32_t(int32_t(n)); }

namespace {

exit_screen_fn exit_screen_of_game = nullptr;

const char* message(int16_t abcode) {
    switch (abcode) {
        case 5: return "\nno init";
        case 10: return "\ninsufficient conventional ram available";
        case 15: return "\nno mouse";
        case 30: return "\nfile not found";
        case 31: return "\nno match";
        case 40: return "\nfile err";
        case 50: return "\nscrn err";
        case 100: return "\nLBM err";
        case 105: return "\ngeneric err";
        case 111: return "\nsvcs bad op";
        case 112: return "\nsvcs inval struct";
        case 113: return "\nsvcs misc err";
        case 120: return "\nAIL error";
        case 130: return "\nEMS error";
        case 140: return "\nDB error";
        case 150: return "\nerror:  need to run a VESA-compliant SuperVGA driver first.\nPlease check your video card disks.";
        case 255: return "\nlog off (esc)";
        default: return nullptr;
    }
}

}  // namespace

void ab_set_exit_screen(exit_screen_fn screen) { exit_screen_of_game = screen; }

void ab_exit(int16_t abcode) {
    Regs r;
    r.ax = 0x0F00;
    int_call(0x10, r);
    if (r.al() != 3) {
        r.ax = 0x0003;
        int_call(0x10, r);
    }
    if (const char* v = dos_getenv("VEXCURSOR")) {
        r.ax = 0x0100;
        r.cx = uint16_t(dos_atoi(v));
        int_call(0x10, r);
    }
    if (const char* v = dos_getenv("VEXCOLOR")) {
        con_textattr(dos_atoi(v));
        con_clrscr();
    }
    kbd_restore();
    port_out8(0x61, uint8_t(port_in8(0x61) & ~3));  // speaker off

    int code = abcode;
    if (abcode == 0 || abcode == 20) {
        code = 0;
        if (exit_screen_of_game) exit_screen_of_game();
    } else if (const char* m = message(abcode)) {
        dos_printf("%s", m);
        if (abcode == 255)
            while (con_getch() != 27) {
            }
    } else {
        dos_printf("\nunkn abcode = %d", abcode);
    }
    if (ab_clue) dos_printf("\nclue:'%s'", ab_clue);
    if (ab_cluenum) dos_printf("\nclue:%lu", static_cast<unsigned long>(ab_cluenum));

    if (code == 0) {
        const char* dir = dos_getenv("AB_CHDIR");
        const char* prog = dos_getenv("AB_CHAIN");
        // The exit handlers have their turn first: a chained program replaces
        // this one before they would run, and config.ini belongs in the
        // folder it was read from, not in the one AB_CHDIR names.
        if (dir || prog) dos_run_atexit();
        if (dir) dos_chdir(dir);
        if (prog) dos_exec(prog);
    }
    dos_exit(code);
}
