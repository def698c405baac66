// What the machine's parts offer each other and the hosts. The program never
// includes this.
#pragma once

#include "platform/machine.h"

#include <cstdarg>
#include <cstdint>
#include <string>

struct Regs;

// ---- machine internals --------------------------------------------------------------
// Power-on: no events, machine time start_ns (the host's time then).
void clock_reset(uint64_t start_ns);
void clock_advance(uint64_t ns);
uint64_t clock_next_event_ns();  // the earliest queued event; UINT64_MAX when none
void cpu_reset();
void cpu_deliver_irqs();
void bios_reset();                        // IVT defaults, BIOS data area, BIOS services
void devices_reset(const MachineConfig& cfg);
void devices_step();                      // each device's work at a machine step
void dos_reset();
void dos_flush_all();                     // before the process ends
// vsnprintf into a string of whatever length the text needs; -1 for a bad
// format. The DOS library's and the console's formatted output share it.
int format_text(std::string& out, const char* fmt, va_list ap);

// ---- keyboard controller (kbc.cpp) ------------------------------------------------------
// A key of the PC keyboard goes down or up: scan is the set-1 make code, e0
// for the grey keys that send an E0 prefix. Held keys repeat (typematic).
void kbc_key(uint8_t scan, bool e0, bool down);
void kbc_release_all();
bool kbc_busy();  // bytes still queued for the program

// ---- the BIOS keyboard (bios_kbd.cpp) ---------------------------------------------------
// The word (scan << 8 | character) at the head of the BIOS buffer, without
// taking it; false when empty.
bool bios_kbd_peek(uint16_t& word);
bool bios_kbd_take(uint16_t& word);
void bios_kbd_flush();
uint8_t bios_shift_flags();

// ---- BIOS time (bios_time.cpp) ------------------------------------------------------------
uint32_t bios_ticks();  // since midnight, from the machine's clock
void bios_time_reset(uint32_t seconds_since_midnight);
int32_t bios_unix_time();

// ---- the VGA (vga.cpp) ----------------------------------------------------------------------
uint8_t vga_mode();
bool vga_is_text();
// Text memory as cells (character, attribute), 80 x 25.
const uint8_t* vga_text_cells();
void vga_cursor(int& col, int& row, bool& visible);  // 0-based
// The picture of a graphics mode as colour indices, with the colours in
// force (256 x RGB, 0..255 each). Returns false in text mode.
bool vga_indexed(int& width, int& height, std::string& pixels, uint8_t rgb[768]);
// What the display shows, as 0xRRGGBB pixels: text mode 720 x 400 (9 x 16
// cells), graphics modes at their pixel size. ms: time for blinking.
void vga_render_rgb(int& width, int& height, std::string& rgba, uint64_t ms);
// Brings rgba, the picture of an earlier call (of either render function),
// up to date: in the planar modes only what display memory changed since the
// last call is drawn again; other modes and a buffer of another size are drawn
// whole. rect gets the part drawn (x, y, width, height); false when nothing
// changed. For one consumer (the window).
bool vga_render_rgb_update(int& width, int& height, std::string& rgba, uint64_t ms, int rect[4]);
uint32_t vga_frame_serial();  // changes whenever display memory, mode or colours change
void vga_teletype(uint8_t ch, uint8_t colour);

// ---- speaker (speaker.cpp) -------------------------------------------------------------------
uint8_t speaker_gate();  // bits 0-1 of port 61h

// ---- the VGA fonts made at build time (gen/vga_font.cpp) ------------------------------------------
extern const uint8_t vga_font_8x16[256][16];
extern const uint8_t vga_font_8x8[256][8];
// CP437 code -> Unicode code point, for text shots.
extern const uint16_t cp437_unicode[256];

// ---- what the headless host hands to devices that later parts bring ----------------------
// Set by the mouse driver and the sound card when they are fitted; null until then.
extern void (*host_mouse_move)(int x, int y);
extern void (*host_mouse_button)(int button, bool down);
// The mouse driver's coordinate range in the current mode (mouse_driver.cpp),
// for a host that maps its own pointer onto it.
void mouse_driver_range(int& width, int& height);
extern bool (*host_audio_capture)(const std::string& path, std::string& error);
