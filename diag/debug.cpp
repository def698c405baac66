// The debug console: a side channel for diagnostic text that keeps working
// while the game is in a graphics mode. Screen modes write cells into an
// 80 x 25 text memory with a block cursor; the serial mode drives an ANSI
// terminal on an 8250; the printer and file modes pass the bytes on.
#include "diag/debug.h"

#include "platform/pc.h"

#include <cstdarg>
#include <cstring>

const dbg_record dbg_state_initial = {
    0, 0, 0,           // initialised, enabled, mode
    1, 1,              // column, row
    7, 4,              // attribute, tab width
    1, 1, 80, 25,      // window
    219, 0, ' ',       // cursor character, nesting, saved character
    0xB000,            // text segment
    1, 0, 115200,      // COM port, base, baud
    "debug.out", nullptr, nullptr,
};

dbg_record dbg_state = dbg_state_initial;

namespace {

constexpr uint16_t MONO_SEG = 0xB000, COLOUR_SEG = 0xB800;
constexpr uint32_t BUFFER_BYTES = 80 * 25 * 2;

// 8250 registers, from the base port.
constexpr uint16_t UART_DATA = 0;     // transmit / receive; divisor low with DLAB
constexpr uint16_t UART_DIV_HI = 1;   // divisor high with DLAB (interrupt enable without)
constexpr uint16_t UART_IIR = 2;      // interrupt identification
constexpr uint16_t UART_LCR = 3;      // line control
constexpr uint16_t UART_MCR = 4;      // modem control
constexpr uint16_t UART_LSR = 5;      // line status
constexpr uint16_t UART_MSR = 6;      // modem status
constexpr uint8_t LCR_DLAB = 0x80;    // divisor latch access
constexpr uint8_t LCR_8N1 = 0x03;     // 8 data bits, no parity, 1 stop bit
constexpr uint8_t MCR_DTR_RTS = 0x03;
constexpr uint8_t LSR_THR_EMPTY = 0x20;
constexpr uint32_t UART_CLOCK_BAUD = 115200;  // divisor 1
constexpr uint16_t COM_PORTS = 4;     // words in the BIOS data area

char file_name_buf[80];

// Runs dbg_init on the first call; true while output is switched on.
bool ready() {
    if (!dbg_state.initialised) dbg_init();
    return dbg_state.enabled != 0;
}

// The cell (character, attribute) at a 1-based place, null off the screen.
uint8_t* cell(uint16_t column, uint16_t row) {
    if (column < 1 || column > 80 || row < 1 || row > 25) return nullptr;
    return mem_ptr(dbg_state.text_seg, uint16_t((column - 1) * 2 + (row - 1) * 160));
}

void serial_puts(const char* s) {
    for (; *s; ++s) dbg_serial_putc(uint8_t(*s));
}

void new_line() {
    dbg_record& d = dbg_state;
    d.row += 1;
    if (d.row > d.bottom) {
        d.row = d.bottom;
        dbg_scroll();
    }
    dbg_serial_goto();
}

void printer_putc(int ch) {
    dbg_record& d = dbg_state;
    DFILE* prn = dos_stdprn();
    if (ch == '\n') {
        dos_fputc('\n', prn);
        dos_fputc('\r', prn);
        d.column = d.left;
    } else if (ch == '\r') {
        // The printer mode never moves the column on, so a lone CR is dropped:
        // every LF already goes out as LF CR.
        if (d.column > d.left) printer_putc('\n');
    } else {
        // A tab goes out as it is: the printer's own tab stops expand it.
        dos_fputc(ch, prn);
    }
}

}  // namespace

void dbg_init() {
    dbg_record& d = dbg_state;
    dos_atexit(dbg_exit);
    d.initialised = 1;
    d.attribute = 7;
    d.tab_width = 4;
    d.cursor_char = 219;
    d.text_seg = MONO_SEG;

    const char* env = dos_getenv("_DEBUG");
    if (!env) {
        d.enabled = 0;
    } else {
        d.enabled = 1;
        uint16_t mode = uint16_t(dos_atoi(env));
        const char* comma = std::strchr(env, ',');
        if (mode == DBG_SERIAL && comma) {
            // An absent or unreadable number keeps the default.
            int16_t port = dos_atoi(comma + 1);
            if (port != 0) d.com_port = uint16_t(port);
            if (const char* second = std::strchr(comma + 1, ','))
                if (int32_t baud = dos_atol(second + 1); baud > 0) d.baud = uint32_t(baud);
        } else if (mode == DBG_FILE && comma && comma[1]) {
            std::strncpy(file_name_buf, comma + 1, sizeof file_name_buf - 1);
            file_name_buf[sizeof file_name_buf - 1] = 0;
            d.file_name = file_name_buf;
        }
        dbg_setmode(1, mode);
    }
    d.left = 1;
    d.top = 1;
    d.right = 80;
    d.bottom = 25;
    dbg_clear();
}

void dbg_setmode(uint16_t enabled, uint16_t mode) {
    if (!dbg_state.initialised) dbg_init();
    dbg_record& d = dbg_state;
    d.enabled = enabled;
    d.mode = mode;
    switch (mode) {
        case DBG_COLOUR: d.text_seg = COLOUR_SEG; break;
        case DBG_SERIAL: break;  // no text memory
        case DBG_BUFFER:
            if (!d.buffer) d.buffer = static_cast<uint8_t*>(mem_alloc(BUFFER_BYTES));
            // Blocks start on a paragraph, so the segment alone addresses it.
            d.text_seg = d.buffer ? uint16_t(mem_phys(d.buffer) >> 4) : MONO_SEG;
            break;
        default: d.text_seg = MONO_SEG; break;
    }
    dbg_serial_init();
}

void dbg_serial_init() {
    dbg_record& d = dbg_state;
    if (d.mode != DBG_SERIAL) return;
    // The BIOS data area lists four ports; any other number names none.
    uint16_t base = 0;
    if (d.com_port >= 1 && d.com_port <= COM_PORTS) {
        const uint8_t* bda = mem_ptr(0x40, uint16_t(2 * (d.com_port - 1)));
        base = uint16_t(bda[0] | (bda[1] << 8));
    }
    d.com_base = base;
    if (base == 0) {
        d.mode = DBG_MONO;
        return;
    }
    // Above 115200 baud the quotient is 0, which no 8250 can run at, and
    // below 2 baud it does not fit the latch: the nearest rate it can do.
    uint32_t quotient = UART_CLOCK_BAUD / d.baud;
    uint16_t divisor = uint16_t(quotient < 1 ? 1 : quotient > 0xFFFF ? 0xFFFF : quotient);
    port_out8(uint16_t(base + UART_LCR), LCR_DLAB);
    port_out8(uint16_t(base + UART_DATA), uint8_t(divisor));
    port_out8(uint16_t(base + UART_DIV_HI), uint8_t(divisor >> 8));
    port_out8(uint16_t(base + UART_LCR), LCR_8N1);
    port_out8(uint16_t(base + UART_MCR), MCR_DTR_RTS);
    port_in8(uint16_t(base + UART_MSR));
    port_in8(uint16_t(base + UART_LSR));
    port_in8(uint16_t(base + UART_DATA));
    port_in8(uint16_t(base + UART_DATA));
    port_in8(uint16_t(base + UART_IIR));
}

void dbg_serial_putc(uint8_t ch) {
    uint16_t base = dbg_state.com_base;
    while (!(port_in8(uint16_t(base + UART_LSR)) & LSR_THR_EMPTY)) {
    }
    port_out8(uint16_t(base + UART_DATA), ch);
}

void dbg_serial_goto() {
    if (dbg_state.mode != DBG_SERIAL) return;
    char seq[24];
    dos_snprintf(seq, sizeof seq, "\033[%u;%uH", unsigned(dbg_state.row), unsigned(dbg_state.column));
    serial_puts(seq);
}

void dbg_printf(const char* fmt, ...) {
    if (!ready()) return;
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    dos_vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    for (const char* p = buf; *p; ++p) dbg_putc(uint8_t(*p));
}

void dbg_putc(int ch) {
    if (!ready()) return;
    dbg_record& d = dbg_state;
    if (d.mode == DBG_FILE) {
        if (!d.file) d.file = dos_fopen(d.file_name, "wt");
        if (d.file) dos_fputc(ch, d.file);
        return;
    }
    if (d.mode == DBG_PRINTER) {
        printer_putc(ch);
        return;
    }
    dbg_cursor_off();
    switch (ch) {
        case 7:
            dos_putchar(7);
            break;
        case '\t':
            do {
                dbg_putc(' ');
            } while (d.tab_width != 0 && (d.column - d.left - 1) % d.tab_width != 0);
            break;
        case '\n':
            d.column = d.left;
            dbg_serial_goto();
            new_line();
            break;
        case 12:
            dbg_clear();
            break;
        case '\r':
            if (d.column > d.left) dbg_putc('\n');
            dbg_serial_goto();
            break;
        default:
            if (d.mode == DBG_SERIAL) {
                dbg_serial_putc(uint8_t(ch));
            } else if (uint8_t* c = cell(d.column, d.row)) {
                c[0] = uint8_t(ch);
                c[1] = uint8_t(d.attribute);
            }
            d.column += 1;
            if (d.column > d.right) {
                d.column = d.left;
                new_line();
            }
            break;
    }
    dbg_cursor_on();
}

void dbg_clear() {
    if (!ready()) return;
    dbg_record& d = dbg_state;
    if (d.mode == DBG_FILE) {
        dbg_putc(12);
    } else if (d.mode == DBG_SERIAL) {
        serial_puts("\033[2J");        // erase the screen
        serial_puts("\033[0;37;40m");  // white on black, no attributes
        serial_puts("\033[?7h");       // wrap at the right margin
    } else {
        for (uint16_t r = d.top; r <= d.bottom; ++r)
            for (uint16_t c = d.left; c <= d.right; ++c)
                if (uint8_t* p = cell(c, r)) {
                    p[0] = ' ';
                    p[1] = uint8_t(d.attribute);
                }
        dbg_home();
    }
}

void dbg_home() {
    if (!ready()) return;
    dbg_record& d = dbg_state;
    if (d.mode == DBG_FILE) {
        dbg_putc(11);
        return;
    }
    dbg_cursor_off();
    d.column = d.left;
    d.row = d.top;
    dbg_serial_goto();
    dbg_cursor_on();
}

void dbg_scroll() {
    if (!ready()) return;
    dbg_record& d = dbg_state;
    if (d.mode == DBG_SERIAL) {
        dbg_serial_putc('\n');
        return;
    }
    for (uint16_t r = d.top; r < d.bottom; ++r)
        for (uint16_t c = d.left; c <= d.right; ++c) {
            uint8_t* to = cell(c, r);
            const uint8_t* from = cell(c, uint16_t(r + 1));
            if (to && from) {
                to[0] = from[0];
                to[1] = from[1];
            }
        }
    for (uint16_t c = d.left; c <= d.right; ++c)
        if (uint8_t* p = cell(c, d.bottom)) {
            p[0] = ' ';
            p[1] = uint8_t(d.attribute);
        }
}

void dbg_cursor_off() {
    if (!ready()) return;
    dbg_record& d = dbg_state;
    if (d.mode == DBG_SERIAL) return;
    if (d.cursor_nesting == 0)
        if (uint8_t* c = cell(d.column, d.row)) c[0] = uint8_t(d.saved_char);
    d.cursor_nesting += 1;
}

void dbg_cursor_on() {
    if (!ready()) return;
    dbg_record& d = dbg_state;
    if (d.mode == DBG_SERIAL) return;
    d.cursor_nesting -= 1;
    if (d.cursor_char != 0 && d.cursor_nesting == 0)
        if (uint8_t* c = cell(d.column, d.row)) {
            d.saved_char = c[0];
            c[0] = uint8_t(d.cursor_char);
        }
}

void dbg_exit() {
    dbg_record& d = dbg_state;
    if (!d.enabled) return;
    dbg_cursor_off();
    if (d.mode == DBG_SERIAL) port_out8(uint16_t(d.com_base + UART_MCR), 0);  // drop DTR and RTS
    if (d.file) dos_fclose(d.file);
    d.file = nullptr;
    // A line written after this would reopen the file and truncate it.
    d.enabled = 0;
}
