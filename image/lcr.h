// .lcr picture files: a 10-byte header ("LCR", width, rows), the 256-colour
// palette at offset 10, then either a table of row offsets and the rows, each
// compressed on its own, or (without the signature) the raw rows at offset 778.
// One file is open at a time; the last decoded row is kept.
#pragma once

#include <cstdint>

constexpr uint32_t LCR_PALETTE_AT = 10;
constexpr uint32_t LCR_DATA_AT = 778;   // line table, or the raw rows
constexpr int16_t AB_BADFILE = 40;      // abort code of a picture that cannot be true ("file err")

// Rows decompressed since the program started (the cache makes repeats free).
extern uint32_t rixfile_row_decodes;

// Opens the picture; a compressed one's line table is checked against the
// file's size. A missing file ends with abort code 30, a line table that
// cannot be true with 40, no memory for the table or the row buffer with 10.
int16_t rixfile_open(const char* name);
void rixfile_palette(uint8_t* table);  // 768 bytes
// w bytes of each of the h rows from row y, starting at pixel x, back to back.
// Compressed: rows past the last one give zeros. Uncompressed: bytes past the
// end of the file give FFh.
void rixfile_decode(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t* dest);
void rixfile_close();
[[noreturn]] void rixfile_fail(int16_t code, const char* text);
