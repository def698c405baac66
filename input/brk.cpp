// The Ctrl-Break guard: handlers on INT 1Bh and INT 23h that swallow the
// event, and DOS break checking off; nested, undone by the outermost removal.
#include "input/brk.h"

#include "platform/dos.h"
#include "platform/pc.h"

uint8_t brk_depth;

namespace {

far_addr saved_23, saved_1b;
uint8_t brk_saved;

void brk_isr_23() {}
void brk_isr_1b() {}

}  // namespace

void brk_install() {
    if (brk_depth == 0) {
        cpu_cli();
        saved_23 = int_getvect(0x23);
        int_setvect(0x23, brk_isr_23);
        cpu_sti();
        cpu_cli();
        saved_1b = int_getvect(0x1B);
        int_setvect(0x1B, brk_isr_1b);
        cpu_sti();
        dos_atexit(brk_remove);
        Regs r;
        r.ax = 0x3300;
        int_call(0x21, r);
        brk_saved = r.dl();
        r.ax = 0x3301;
        r.dx = 0;
        int_call(0x21, r);
    }
    ++brk_depth;
}

void brk_remove() {
    if (brk_depth == 1) {
        cpu_cli();
        int_setvect_far(0x23, saved_23);
        cpu_sti();
        cpu_cli();
        int_setvect_far(0x1B, saved_1b);
        cpu_sti();
        Regs r;
        r.ax = 0x3301;
        r.set_dl(brk_saved);
        int_call(0x21, r);
    }
    if (brk_depth != 0) --brk_depth;
}
