// .lcr picture files: header, palette, rows compressed one by one.
#pragma once

#include <cstdint>

int16_t rixfile_open(const char* name);
void rixfile_palette(uint8_t* table);
void rixfile_decode(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t* dest);
void rixfile_close();
[[noreturn]] void rixfile_fail(int16_t code, const char* text);
