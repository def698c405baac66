// .lcr pictures. Placeholder until pictures are built: a missing file still
// stops the program; the picture itself is black.
#include "image/lcr.h"

#include "diag/abort.h"
#include "platform/dos.h"

#include <cstring>

int16_t rixfile_open(const char* name) {
    DFILE* f = dos_fopen(name, "rb");
    if (!f) rixfile_fail(AB_NOFILE, name);
    dos_fclose(f);
    return 0;
}

void rixfile_palette(uint8_t* table) { std::memset(table, 0, 768); }

void rixfile_decode(uint16_t, uint16_t, uint16_t w, uint16_t h, uint8_t* dest) { std::memset(dest, 0, size_t(w) * h); }

void rixfile_close() {}

void rixfile_fail(int16_t code, const char* text) {
    char clue[100];
    dos_snprintf(clue, sizeof clue, "rixfile: %s", text);
    ab_setclue(clue);
    ab_exit(code);
}
