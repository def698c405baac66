// Two 8250 serial ports, COM1 at 3F8h and COM2 at 2F8h (the BIOS data area
// lists them). A terminal that never holds the line up is attached to each:
// what the program transmits is appended to com1.txt or com2.txt in the
// current folder, opened at the first byte.
//   base+0  DLAB 0: transmit (write) / receive (read, always 0)
//           DLAB 1: divisor latch low
//   base+1  DLAB 0: interrupt enable   DLAB 1: divisor latch high
//   base+2  read: interrupt identification, 01h = none pending; write: FIFO
//           control, ignored (an 8250 has no FIFO)
//   base+3  line control; bit 7 = DLAB
//   base+4  modem control; bit 0 DTR, bit 1 RTS
//   base+5  line status: bit 5 transmit holding register empty, bit 6
//           transmitter empty, both always set; bit 0 (data ready) never
//   base+6  modem status: CTS, DSR and DCD, the terminal is always there
//   base+7  scratch
// Divisor = 115200 / baud. No interrupts are raised.
#include "platform/core/file_replace.h"
#include "platform/core/machine.h"
#include "platform/devices/uart.h"

#include <cstdio>

namespace {

constexpr uint8_t LCR_DLAB = 0x80;
constexpr uint8_t LSR_THR_EMPTY = 0x20, LSR_TX_EMPTY = 0x40;
constexpr uint8_t MSR_CTS = 0x10, MSR_DSR = 0x20, MSR_DCD = 0x80;
constexpr uint8_t IIR_NONE_PENDING = 0x01;

struct Uart {
    uint16_t base;
    const char* host_file;
    uint16_t divisor;
    uint8_t ier, lcr, mcr, scratch;
    std::FILE* out;
};

Uart uarts[2] = {{0x3F8, "com1.txt", 0, 0, 0, 0, 0, nullptr}, {0x2F8, "com2.txt", 0, 0, 0, 0, 0, nullptr}};

Uart* uart_at(uint16_t port) {
    for (Uart& u : uarts)
        if (port >= u.base && port < u.base + 8) return &u;
    return nullptr;
}

void transmit(Uart& u, uint8_t byte) {
    std::string why;
    if (!u.out) u.out = file_append_open(u.host_file, why);
    if (!u.out) return;  // nobody listening: the byte is lost, as on a dead line
    std::fputc(byte, u.out);
    std::fflush(u.out);  // the machine may stop at any moment without flushing us
}

uint8_t uart_in(uint16_t port) {
    Uart* u = uart_at(port);
    if (!u) return 0xFF;
    bool dlab = u->lcr & LCR_DLAB;
    switch (port - u->base) {
        case 0: return dlab ? uint8_t(u->divisor) : 0;
        case 1: return dlab ? uint8_t(u->divisor >> 8) : u->ier;
        case 2: return IIR_NONE_PENDING;
        case 3: return u->lcr;
        case 4: return u->mcr;
        case 5: return LSR_THR_EMPTY | LSR_TX_EMPTY;
        case 6: return MSR_CTS | MSR_DSR | MSR_DCD;
        default: return u->scratch;
    }
}

void uart_out(uint16_t port, uint8_t value) {
    Uart* u = uart_at(port);
    if (!u) return;
    bool dlab = u->lcr & LCR_DLAB;
    switch (port - u->base) {
        case 0:
            if (dlab) u->divisor = uint16_t((u->divisor & 0xFF00) | value);
            else transmit(*u, value);
            break;
        case 1:
            if (dlab) u->divisor = uint16_t((u->divisor & 0x00FF) | (value << 8));
            else u->ier = value & 0x0F;
            break;
        case 2: break;
        case 3: u->lcr = value; break;
        case 4: u->mcr = value & 0x1F; break;
        case 5:
        case 6: break;  // status registers: writes have no effect here
        default: u->scratch = value; break;
    }
}

}  // namespace

void uart_reset() {
    for (Uart& u : uarts) {
        if (u.out) std::fclose(u.out);
        u.out = nullptr;
        u.divisor = 0;
        u.ier = u.lcr = u.mcr = u.scratch = 0;
        port_register(u.base, uint16_t(u.base + 7), uart_in, uart_out);
    }
}
