// The BIOS keyboard: the default INT 09h handler and INT 16h.
//
// BIOS data area (segment 40h):
//   17h  shift flags: 0 right shift, 1 left shift, 2 ctrl, 3 alt,
//        4 scroll lock on, 5 num lock on, 6 caps lock on, 7 insert on
//   18h  keys held: 0 left ctrl, 1 left alt, 4 scroll, 5 num, 6 caps, 7 insert
//   19h  the character code being typed with Alt and the keypad digits
//   1Ah  buffer head, 1Ch buffer tail (offsets from 40:0), 1Eh..3Dh the
//        buffer: 16 words of (scan << 8 | character), one always left free
//   71h  bit 7: Ctrl-Break was pressed
//   96h  bit 1: the last byte was the E0h prefix; bit 0: E1h (Pause);
//        bit 2: right ctrl held, bit 3: right alt held
// A grey key (sent after E0h) is stored with character E0h, so the extended
// read tells it from its keypad twin; grey Enter and grey / keep their
// character and get scan E0h. Ctrl-Break (Ctrl with Scroll Lock or Pause)
// empties the buffer, stores a zero word and calls INT 1Bh.
#include "platform/bios/bios.h"
#include "platform/core/machine.h"
#include "platform/pc.h"

#include <cstring>

namespace {

uint8_t* bda() { return mem_ptr(SEG_BDA, 0); }

uint16_t word_at(int off) { return uint16_t(bda()[off] | (bda()[off + 1] << 8)); }
void set_word(int off, uint16_t v) {
    bda()[off] = uint8_t(v);
    bda()[off + 1] = uint8_t(v >> 8);
}

constexpr int BUF_FIRST = 0x1E, BUF_END = 0x3E;

bool buffer_put(uint16_t w) {
    uint16_t tail = word_at(0x1C);
    uint16_t next = uint16_t(tail + 2 >= BUF_END ? BUF_FIRST : tail + 2);
    if (next == word_at(0x1A)) return false;  // full: the key is lost
    set_word(tail, w);
    set_word(0x1C, next);
    return true;
}

// Characters of the US layout for scan codes 00h..39h: plain and shifted.
const char plain[] =
    "\0\x1b" "1234567890-=\b\t"
    "qwertyuiop[]\r\0"
    "asdfghjkl;'`\0\\"
    "zxcvbnm,./\0*\0 ";
const char shifted[] =
    "\0\x1b" "!@#$%^&*()_+\b\0"
    "QWERTYUIOP{}\r\0"
    "ASDFGHJKL:\"~\0|"
    "ZXCVBNM<>?\0*\0 ";
static_assert(sizeof plain == 0x3A + 1 && sizeof shifted == 0x3A + 1);

bool is_letter(uint8_t scan) {
    return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32);
}

// The key word for a make code, or 0 for keys that give none.
uint16_t translate(uint8_t scan, bool e0, uint8_t flags) {
    bool shift = flags & 3, ctrl = flags & 4, alt = flags & 8;
    auto w = [](uint8_t sc, uint8_t ch) { return uint16_t((sc << 8) | ch); };
    if (e0) {
        if (scan == 0x1C) return alt ? w(0xA6, 0) : w(0xE0, ctrl ? 0x0A : 0x0D);
        if (scan == 0x35) return alt ? w(0xA4, 0) : ctrl ? w(0x95, 0) : w(0xE0, '/');
        if (scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4C && scan != 0x4E) {
            if (alt) return w(uint8_t(scan + 0x50), 0);
            if (ctrl) {
                static const uint8_t ctrl_grey[13] = {0x77, 0x8D, 0x84, 0, 0x73, 0, 0x74, 0, 0x75, 0x91, 0x76, 0x92, 0x93};
                return w(ctrl_grey[scan - 0x47], 0xE0);
            }
            return w(scan, 0xE0);
        }
        return 0;
    }
    if (scan >= 0x3B && scan <= 0x44) {  // F1..F10
        if (alt) return w(uint8_t(scan + 0x2D), 0);
        if (ctrl) return w(uint8_t(scan + 0x23), 0);
        if (shift) return w(uint8_t(scan + 0x19), 0);
        return w(scan, 0);
    }
    if (scan == 0x57 || scan == 0x58) {  // F11, F12: 85h/86h, Shift 87h/88h, Ctrl 89h/8Ah, Alt 8Bh/8Ch
        uint8_t base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
        return w(uint8_t(base + scan - 0x57), 0);
    }
    if (scan >= 0x47 && scan <= 0x53) {  // the keypad
        if (alt) {
            // The digits make up a character code while Alt is held (int09).
            return scan == 0x4A || scan == 0x4E ? w(scan, 0) : 0;
        }
        if (ctrl) {
            static const uint8_t ctrl_pad[13] = {0x77, 0x8D, 0x84, 0x8E, 0x73, 0x8F, 0x74, 0x90, 0x75, 0x91, 0x76, 0x92, 0x93};
            return w(ctrl_pad[scan - 0x47], 0);
        }
        if (scan == 0x4A) return w(scan, '-');
        if (scan == 0x4E) return w(scan, '+');
        bool num = flags & 0x20;
        if (num != shift) {
            static const char digits[] = "789-456+1230.";
            return w(scan, uint8_t(digits[scan - 0x47]));
        }
        return w(scan, 0);
    }
    if (scan > 0x39) return 0;
    char ch = shift ? shifted[scan] : plain[scan];
    if (is_letter(scan) && (flags & 0x40)) ch = shift ? plain[scan] : shifted[scan];  // caps lock
    if (alt) {
        if (scan >= 0x02 && scan <= 0x0D) return w(uint8_t(scan + 0x76), 0);  // Alt-1 .. Alt-= are 78h..83h
        if (scan == 0x0F) return w(0xA5, 0);
        if (scan == 0x39) return w(scan, ' ');
        if (scan == 0x37) return w(scan, 0);
        return ch ? w(scan, 0) : 0;
    }
    if (ctrl) {
        if (is_letter(scan)) return w(scan, uint8_t(plain[scan] - 'a' + 1));
        switch (scan) {
            case 0x01: return w(scan, 0x1B);
            case 0x0E: return w(scan, 0x7F);
            case 0x1C: return w(scan, 0x0A);
            case 0x39: return w(scan, ' ');
            case 0x03: return w(scan, 0);  // Ctrl-2 gives NUL
            case 0x07: return w(scan, 0x1E);  // Ctrl-6: ^^
            case 0x0C: return w(scan, 0x1F);
            case 0x0F: return w(0x94, 0);
            case 0x1A: return w(scan, 0x1B);
            case 0x1B: return w(scan, 0x1D);
            case 0x2B: return w(scan, 0x1C);
            case 0x37: return w(0x96, 0);
            default: return 0;
        }
    }
    if (scan == 0x0F && shift) return w(0x0F, 0);  // back-tab
    return ch ? w(scan, uint8_t(ch)) : 0;
}

// Keypad digits by scan code 47h..53h, for Alt with the keypad; -1: not a digit.
int pad_digit(uint8_t scan) {
    static const int8_t digit[13] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, -1};
    return scan >= 0x47 && scan <= 0x53 ? digit[scan - 0x47] : -1;
}

void int09(Regs&) {
    uint8_t byte = port_in8(0x60);
    uint8_t* b = bda();
    if (byte == 0xE0) {
        b[0x96] |= 2;
    } else if (byte == 0xE1) {
        b[0x96] |= 1;
    } else if (b[0x96] & 1) {
        // Pause sends E1 1D 45 E1 9D C5: swallow the rest of it.
        if ((byte & 0x7F) == 0x45) b[0x96] &= uint8_t(~1);
    } else {
        bool e0 = b[0x96] & 2;
        b[0x96] &= uint8_t(~2);
        bool up = byte & 0x80;
        uint8_t scan = byte & 0x7F;
        uint8_t& f = b[0x17];
        uint8_t& held = b[0x18];
        auto toggle = [&](uint8_t held_bit, uint8_t state_bit) {
            if (up) {
                held &= uint8_t(~held_bit);
            } else if (!(held & held_bit)) {
                held |= held_bit;
                f ^= state_bit;
            }
        };
        // Ctrl and Alt: the left keys in 18h bits 0 and 1, the right ones
        // (after E0h) in 96h bits 2 and 3; 17h has either.
        auto modifier = [&](uint8_t left_bit, uint8_t right_bit, uint8_t flag_bit) {
            uint8_t& side = e0 ? b[0x96] : held;
            uint8_t bit = e0 ? right_bit : left_bit;
            side = up ? uint8_t(side & ~bit) : uint8_t(side | bit);
            bool down = (held & left_bit) || (b[0x96] & right_bit);
            f = down ? uint8_t(f | flag_bit) : uint8_t(f & ~flag_bit);
        };
        if (e0 && (scan == 0x2A || scan == 0x36)) {
            // fake shifts around grey keys: ignored
        } else if (scan == 0x2A || scan == 0x36) {
            uint8_t bit = scan == 0x2A ? 2 : 1;
            f = up ? uint8_t(f & ~bit) : uint8_t(f | bit);
        } else if (scan == 0x1D) {
            modifier(0x01, 0x04, 0x04);
        } else if (scan == 0x38) {
            modifier(0x02, 0x08, 0x08);
            if (up && !(f & 8)) {
                // Alt let go: the character typed as a number on the keypad.
                if (b[0x19]) buffer_put(b[0x19]);
                b[0x19] = 0;
            }
        } else if (scan == 0x46 && !up && (f & 4)) {
            // Ctrl-Break
            set_word(0x1A, BUF_FIRST);
            set_word(0x1C, BUF_FIRST);
            buffer_put(0);
            b[0x71] |= 0x80;
            Regs r;
            int_call(0x1B, r);
        } else if (scan == 0x46 && !e0) {
            toggle(0x10, 0x10);
        } else if (scan == 0x45 && !e0) {
            toggle(0x20, 0x20);
        } else if (scan == 0x3A) {
            toggle(0x40, 0x40);
        } else if (scan == 0x52 && up) {
            held &= uint8_t(~0x80);
        } else if (!up) {
            int digit = e0 ? -1 : pad_digit(scan);
            if ((f & 8) && !(f & 4) && digit >= 0) {
                b[0x19] = uint8_t(b[0x19] * 10 + digit);
            } else {
                // Insert toggles on its first make, when the key is Ins and not a keypad 0.
                bool ins = scan == 0x52 && !(f & 0x0C) && (e0 || bool(f & 0x20) == bool(f & 3));
                if (ins && !(held & 0x80)) f ^= 0x80;
                if (scan == 0x52) held |= 0x80;
                if (uint16_t w = translate(scan, e0, f)) buffer_put(w);
            }
        }
    }
    port_out8(0x20, 0x20);
}

// INT 16h: 00h/10h read (waits), 01h/11h check (ZF set when empty), 02h/12h
// shift flags. The functions without the extended bit hide the grey keys'
// E0h as their keypad twins would read, and drop keys only an enhanced
// keyboard has.
void int16(Regs& r) {
    uint8_t fn = r.ah();
    bool ext = fn & 0x10;
    auto plainify = [&](uint16_t w) -> uint16_t {
        if (ext) return w;
        uint8_t ch = uint8_t(w), sc = uint8_t(w >> 8);
        if (ch == 0xE0 && sc) ch = 0;
        if (sc == 0xE0) sc = ch == '/' ? 0x35 : 0x1C;
        return uint16_t((sc << 8) | ch);
    };
    switch (fn & 0x0F) {
        case 0x00: {
            // Waits with interrupts on, as the BIOS does, so the keyboard's
            // interrupt can bring the key.
            uint16_t w;
            while (!bios_kbd_take(w)) {
                if (!cpu_if()) cpu_sti();
                machine_step(COST_POLL_NS, true);
            }
            r.ax = plainify(w);
            break;
        }
        case 0x01: {
            uint16_t w;
            if (bios_kbd_peek(w)) {
                r.ax = plainify(w);
                r.flags &= uint16_t(~FLAG_ZERO);
            } else {
                r.flags |= FLAG_ZERO;
            }
            break;
        }
        case 0x02:
            r.set_al(bda()[0x17]);
            if (ext) r.set_ah(bda()[0x18]);
            break;
        default:
            break;
    }
}

}  // namespace

bool bios_kbd_peek(uint16_t& w) {
    const uint8_t* b = bda();  // polled in every loop that waits for a key
    if (b[0x1A] == b[0x1C] && b[0x1B] == b[0x1D]) return false;
    w = word_at(b[0x1A] | b[0x1B] << 8);
    return true;
}

bool bios_kbd_take(uint16_t& w) {
    if (!bios_kbd_peek(w)) return false;
    uint16_t head = word_at(0x1A);
    set_word(0x1A, uint16_t(head + 2 >= BUF_END ? BUF_FIRST : head + 2));
    return true;
}

uint8_t bios_shift_flags() { return bda()[0x17]; }

void bios_kbd_reset() {
    set_word(0x1A, BUF_FIRST);
    set_word(0x1C, BUF_FIRST);
    set_word(0x80, BUF_FIRST);
    set_word(0x82, BUF_END);
    bda()[0x17] = 0;
    bda()[0x18] = 0;
    bda()[0x19] = 0;
    bda()[0x96] = 0x10;  // an enhanced keyboard is fitted
    int_install_service(0x09, int09, SEG_BIOS);
    int_install_service(0x16, int16, SEG_BIOS);
}
