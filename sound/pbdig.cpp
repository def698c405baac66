// Sound Blaster digital playback. The card is named by BLASTER only; the DMA
// controller loops over a 1024-byte buffer (auto-initialise), the DSP
// interrupts after every 512 bytes, and the interrupt refills the half just
// played from the mixing ring.
#include "sound/pbdig.h"

#include "diag/abort.h"
#include "input/brk.h"
#include "platform/dos.h"
#include "platform/pc.h"

pbdig_state_t pbdig_state;

namespace {

constexpr uint32_t RING_SAMPLES = 8192;
constexpr uint32_t BLOCK = 512;
constexpr uint32_t DMA_BYTES = 1024;
// Each allocation has 16 bytes to spare for the move to a paragraph boundary.
constexpr uint32_t DMA_ALLOC = 2 * DMA_BYTES + 16;
constexpr uint32_t RING_ALLOC = RING_SAMPLES * 2 + 16;

// Iterations of an empty counting loop per millisecond on the PC we target.
constexpr uint32_t LOOPS_PER_MS = 2000;

far_addr saved_vector;  // 0 until the handler is installed
bool line_was_masked;   // the PIC mask bit of our line before installation
void* dma_block;        // the raw allocations, kept for release
void* ring_block;

// The handler's private 4 KB stack is realised trivially: handlers run as
// native code on the host's stack, so all that is left of the switch is the
// slot holding the interrupted stack position.
const void* irq_saved_sp;

void wait_ms(uint32_t ms) {
    cpu_spin(ms * LOOPS_PER_MS);  // an empty counting loop
}

uint32_t read_hex(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    uint32_t v = 0;
    for (;; ++p) {
        int d;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
        else break;
        v = v * 16 + uint32_t(d);
    }
    return v;
}

uint8_t* paragraph_after(void* block) {
    uint32_t phys = mem_phys(block);
    uint32_t at = (phys + 16) & ~15u;
    return static_cast<uint8_t*>(block) + (at - phys);
}

void* alloc_or_die(uint32_t size) {
    void* p = mem_alloc(size);
    if (!p) {
        ab_setclue("pbdig");
        ab_exit(AB_NOMEM);
    }
    return p;
}

}  // namespace

void pbdig_detect() {
    pbdig_state_t& s = pbdig_state;
    s.present = 0;
    s.audio_flags = 0;
    s.base_port = 0x220;
    s.irq = 2;
    s.dma_channel = 1;  // the 8-bit channel of every Sound Blaster, when D is missing
    const char* b = dos_getenv("BLASTER");
    if (!b) return;
    s.present = 1;
    s.audio_flags = 1;
    // One character at a time, whatever was read before: a later letter
    // overrides an earlier one, and a letter inside a number (the A of
    // "A2A0") starts a field of its own. The port is read once, after the
    // last A: every A before it would be overridden anyway, and reading
    // after each one made a long run of A's (all hex digits) take time
    // growing with the square of its length.
    const char* last_a = nullptr;
    for (const char* p = b; *p; ++p) {
        switch (*p) {
            case 'A': case 'a': last_a = p; break;
            case 'I': case 'i': s.irq = uint32_t(dos_atoi(p + 1)); break;
            case 'D': case 'd': s.dma_channel = uint32_t(dos_atoi(p + 1)); break;
            case 'T': case 't': s.card_type = uint32_t(dos_atoi(p + 1)); break;
            default: break;
        }
    }
    if (last_a) s.base_port = read_hex(last_a + 1);
    // Only the 8-bit channels 0-3 exist for us; a 16-bit or mistyped one
    // would aim the channel's port numbers at the controller's mask and mode
    // registers.
    if (s.dma_channel > 3) s.dma_channel = 1;
    // The same for a line beyond the two controllers.
    if (s.irq > 15) s.irq = 2;
}

void pbdig_clear() {
    pbdig_state_t& s = pbdig_state;
    if (s.mix_ring)
        for (uint32_t i = 0; i < RING_SAMPLES; ++i) s.mix_ring[i] = 0;
    if (s.dma_buffer)
        for (uint32_t i = 0; i < DMA_BYTES; ++i) s.dma_buffer[i] = 0x80;
    s.read_pos = 0;
}

int16_t pbdig_dsp_reset() {
    uint16_t base = uint16_t(pbdig_state.base_port);
    port_out8(uint16_t(base + 6), 1);
    wait_ms(100);
    port_out8(uint16_t(base + 6), 0);
    for (int tries = 0; tries < 10; ++tries) {
        if ((port_in8(uint16_t(base + 0x0E)) & 0x80) && port_in8(uint16_t(base + 0x0A)) == 0xAA) return 1;
        wait_ms(100);
    }
    return 0;
}

void pbdig_dsp_write(uint8_t b) {
    uint16_t port = uint16_t(pbdig_state.base_port + 0x0C);
    for (uint32_t i = 0; i < 65536 && (port_in8(port) & 0x80); ++i) {
    }
    port_out8(port, b);
}

void pbdig_set_rate(uint16_t rate) {
    uint8_t tc = rate ? uint8_t(256 - 1000000u / rate) : 0;
    port_in8(uint16_t(pbdig_state.base_port + 0x0E));
    pbdig_dsp_write(0x40);
    pbdig_dsp_write(tc);
    pbdig_state.sample_rate = rate;
    pbdig_state.time_constant = tc;
}

void pbdig_start(uint16_t rate) {
    pbdig_state_t& s = pbdig_state;
    if (s.irq < 8) {
        s.vector = s.irq + 8;
        s.pic_mask_port = 0x21;
    } else {
        s.vector = s.irq + 0x68;
        s.pic_mask_port = 0xA1;
    }
    s.pic_bit = 1u << (s.irq & 7);
    s.pic_inverted = ~s.pic_bit;

    static const uint32_t page_ports[4] = {0x87, 0x83, 0x81, 0x82};
    uint32_t ch = s.dma_channel;
    s.dma_mask_port = 0x0A;
    s.dma_clear_port = 0x0C;
    s.dma_mode_port = 0x0B;
    s.dma_addr_port = 2 * ch;
    s.dma_count_port = 2 * ch + 1;
    s.dma_page_port = page_ports[ch & 3];
    s.dma_mask_on = ch + 4;
    s.dma_unmask = ch;
    s.dma_mode = 0x58 + ch;

    if (!s.dma_buffer) {
        dma_block = alloc_or_die(DMA_ALLOC);
        uint8_t* p = paragraph_after(dma_block);
        // The DMA controller cannot cross a 64 KB page: with less than a
        // buffer's length left before the next page, use the second half.
        uint32_t phys = mem_phys(p);
        if (0x10000 - (phys & 0xFFFF) < DMA_BYTES) p += DMA_BYTES;
        s.dma_buffer = p;
    }
    if (!s.mix_ring) {
        ring_block = alloc_or_die(RING_ALLOC);
        s.mix_ring = reinterpret_cast<int16_t*>(paragraph_after(ring_block));
    }

    pbdig_clear();
    pbdig_dsp_reset();

    uint32_t phys = mem_phys(s.dma_buffer);
    cpu_cli();
    port_out8(uint16_t(s.dma_mask_port), uint8_t(s.dma_mask_on));
    port_out8(uint16_t(s.dma_clear_port), 0);
    port_out8(uint16_t(s.dma_mode_port), uint8_t(s.dma_mode));
    port_out8(uint16_t(s.dma_addr_port), uint8_t(phys));
    port_out8(uint16_t(s.dma_addr_port), uint8_t(phys >> 8));
    port_out8(uint16_t(s.dma_page_port), uint8_t(phys >> 16));
    port_out8(uint16_t(s.dma_count_port), 0xFF);  // 1024 bytes: the count is one less
    port_out8(uint16_t(s.dma_count_port), 0x03);
    port_out8(uint16_t(s.dma_mask_port), uint8_t(s.dma_unmask));
    cpu_sti();

    pbdig_dsp_write(0xD1);
    pbdig_set_rate(rate);
    pbdig_dsp_write(0x48);  // block of 0x01FF + 1 = 512 samples
    pbdig_dsp_write(0xFF);
    pbdig_dsp_write(0x01);
    s.half = 0;
    pbdig_dsp_write(0x1C);

    // The first interrupt is one block away, so the handler is in place in time.
    if (!saved_vector) {
        cpu_cli();
        uint8_t m = port_in8(uint16_t(s.pic_mask_port));
        line_was_masked = (m & s.pic_bit) != 0;
        port_out8(uint16_t(s.pic_mask_port), uint8_t(m | s.pic_bit));
        saved_vector = int_getvect(uint8_t(s.vector));
        int_setvect(uint8_t(s.vector), pbdig_entry);
        m = port_in8(uint16_t(s.pic_mask_port));
        port_out8(uint16_t(s.pic_mask_port), uint8_t(m & s.pic_inverted));
        dos_atexit(pbdig_exit);
        brk_install();
        cpu_sti();
    }
    s.running = 1;
}

void pbdig_fill(pbdig_state_t* st, uint8_t* target) {
    int16_t* block = st->mix_ring + st->read_pos;
    for (uint32_t i = 0; i < BLOCK; ++i) {
        int v = block[i];
        if (v < -128) v = -128;
        if (v > 127) v = 127;
        target[i] = uint8_t(v + 128);
        block[i] = 0;
    }
    st->read_pos = (st->read_pos + BLOCK) % RING_SAMPLES;
}

void pbdig_interrupt() {
    pbdig_state_t& s = pbdig_state;
    if (s.running) {
        ++s.irq_count;
        pbdig_fill(&s, s.half == 1 ? s.dma_buffer + BLOCK : s.dma_buffer);
    }
    s.half = (s.half + 1) & 1;
    port_in8(uint16_t(s.base_port + 0x0E));  // acknowledges the DSP's 8-bit interrupt
    port_out8(0xA0, 0x20);  // end of interrupt to both controllers, whatever the line
    port_out8(0x20, 0x20);
}

void pbdig_entry() {
    // The machine keeps interrupts off for the whole handler and saves the
    // interrupted state; what is left is the stack switch.
    int here;
    irq_saved_sp = &here;
    pbdig_interrupt();
    irq_saved_sp = nullptr;
}

void pbdig_exit() {
    pbdig_state_t& s = pbdig_state;
    s.audio_flags = 0;
    pbdig_dsp_write(0xD0);
    pbdig_dsp_write(0xD3);
    port_out8(uint16_t(s.dma_mask_port), uint8_t(s.dma_mask_on));
    cpu_cli();
    uint8_t m = port_in8(uint16_t(s.pic_mask_port));
    port_out8(uint16_t(s.pic_mask_port), uint8_t(line_was_masked ? (m | s.pic_bit) : (m & s.pic_inverted)));
    if (saved_vector) int_setvect_far(uint8_t(s.vector), saved_vector);
    cpu_sti();
    pbdig_dsp_reset();
    // Nothing may reach the buffers once they are gone.
    s.running = 0;
    s.dma_buffer = nullptr;
    s.mix_ring = nullptr;
    mem_free(dma_block);
    mem_free(ring_block);
    dma_block = ring_block = nullptr;
}

void pbdig_reset() {
    pbdig_state = pbdig_state_t{};
    saved_vector = 0;
    line_was_masked = false;
    dma_block = ring_block = nullptr;
    irq_saved_sp = nullptr;
}
