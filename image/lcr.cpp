// The .lcr picture reader. A compressed file's line table is checked against
// the file's size when it is opened, so that decoding never reads outside a
// row's bytes or writes outside the row buffer. Uncompressed rows are read
// byte by byte straight into the destination, so a file shorter than its
// rows needs no check: whatever lies past its end reads as FFh.
#include "image/lcr.h"

#include "diag/abort.h"
#include "image/lzss.h"
#include "platform/dos.h"
#include "platform/pc.h"

#include <cstring>

uint32_t rixfile_row_decodes = 0;

namespace {

DFILE* lcr_file = nullptr;
uint16_t lcr_width, lcr_rows;
bool lcr_compressed;
uint32_t* llutable = nullptr;  // rows + 1 absolute offsets
uint8_t* oneline = nullptr;    // the last decoded row, width bytes
int32_t cached_row = -1;

uint16_t word_at(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

void release() {
    if (lcr_file) dos_fclose(lcr_file);
    mem_free(llutable);
    mem_free(oneline);
    lcr_file = nullptr;
    llutable = nullptr;
    oneline = nullptr;
    cached_row = -1;
}

[[noreturn]] void corrupt(const char* name, const char* what) {
    release();
    char text[100];
    dos_snprintf(text, sizeof text, "%s: %s", name, what);
    rixfile_fail(AB_BADFILE, text);
}

// The line table must start after itself, never decrease, end inside the
// file, and give each row fewer than 65536 bytes.
void check_table(const char* name, uint32_t table_end, uint32_t file_size) {
    if (llutable[0] < table_end) corrupt(name, "line table points into the header");
    for (uint32_t r = 0; r < lcr_rows; ++r) {
        if (llutable[r + 1] < llutable[r]) corrupt(name, "line table decreases");
        if (llutable[r + 1] - llutable[r] > 0xFFFF) corrupt(name, "row too long");
    }
    if (llutable[lcr_rows] > file_size) corrupt(name, "truncated: line table points past the end");
}

void decode_row(uint16_t r) {
    cached_row = r;
    ++rixfile_row_decodes;
    uint32_t length = llutable[r + 1] - llutable[r];
    if (length == 0) return;
    auto* input = static_cast<uint8_t*>(mem_alloc(length));
    if (!input) {
        ab_setclue("rixfile: input");
        ab_cluenum = length;
        ab_exit(AB_NOMEM);
    }
    dos_fseek(lcr_file, int32_t(llutable[r]), 0);
    uint32_t got = dos_fread(input, 1, length, lcr_file);
    lzss_mem_decode(input, got, oneline, lcr_width, nullptr);
    mem_free(input);
}

}  // namespace

int16_t rixfile_open(const char* name) {
    release();
    lcr_file = dos_fopen(name, "rb");
    if (!lcr_file) rixfile_fail(AB_NOFILE, name);
    uint32_t file_size = uint32_t(dos_filelength(lcr_file));
    // A header cut short leaves zeros: no signature, width 0, no rows.
    uint8_t header[10] = {};
    dos_fread(header, 1, 10, lcr_file);
    lcr_width = word_at(header + 4);
    lcr_rows = word_at(header + 6);
    lcr_compressed = std::memcmp(header, "LCR", 3) == 0;
    if (!lcr_compressed) return 0;
    cached_row = -1;
    // Up to 65536 entries (256 KB): as large as memory allows.
    llutable = static_cast<uint32_t*>(mem_calloc(uint32_t(lcr_rows) + 1, 4));
    oneline = static_cast<uint8_t*>(mem_alloc(lcr_width));
    if (!llutable || !oneline) {
        release();
        rixfile_fail(AB_NOMEM, "llutable/oneline");
    }
    std::memset(oneline, 0, lcr_width);
    uint32_t table_end = LCR_DATA_AT + (uint32_t(lcr_rows) + 1) * 4;
    if (table_end > file_size) corrupt(name, "truncated: line table cut short");
    uint8_t entry[4];
    dos_fseek(lcr_file, int32_t(LCR_DATA_AT), 0);
    for (uint32_t i = 0; i <= lcr_rows; ++i) {
        if (dos_fread(entry, 1, 4, lcr_file) != 4) corrupt(name, "truncated: line table cut short");
        llutable[i] = uint32_t(entry[0]) | uint32_t(entry[1]) << 8 | uint32_t(entry[2]) << 16 | uint32_t(entry[3]) << 24;
    }
    check_table(name, table_end, file_size);
    return 0;
}

void rixfile_palette(uint8_t* table) {
    if (!lcr_file) return;
    dos_fseek(lcr_file, int32_t(LCR_PALETTE_AT), 0);
    uint32_t got = dos_fread(table, 1, 768, lcr_file);
    if (got < 768) std::memset(table + got, 0, 768 - got);
}

void rixfile_decode(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t* dest) {
    if (!lcr_file) {
        std::memset(dest, 0, uint32_t(w) * h);
        return;
    }
    if (!lcr_compressed) {
        // The first pixel's offset may lie beyond what a seek can name (row
        // 65535 of a 65535-wide picture): then every read is past the end.
        uint64_t at = LCR_DATA_AT + uint64_t(y) * lcr_width + x;
        if (at <= 0x7FFFFFFF)
            dos_fseek(lcr_file, int32_t(at), 0);
        else
            dos_fseek(lcr_file, 0, 2);
        for (uint16_t row = 0; row < h; ++row) {
            for (uint16_t i = 0; i < w; ++i) {
                int c = dos_fgetc(lcr_file);
                *dest++ = c < 0 ? 0xFF : uint8_t(c);  // past the end of the file
            }
            // From where the reads stopped: a read past the end does not move on.
            dos_fseek(lcr_file, int32_t(lcr_width) - w, 1);
        }
        return;
    }
    // Columns past the width (a caller's x + w beyond it) come out as zeros.
    uint16_t inside = x >= lcr_width ? 0 : uint16_t(lcr_width - x < w ? lcr_width - x : w);
    for (uint32_t r = y; r < uint32_t(y) + h; ++r) {
        if (r < lcr_rows) {
            if (int32_t(r) != cached_row) decode_row(uint16_t(r));
            std::memcpy(dest, oneline + x, inside);
            std::memset(dest + inside, 0, w - inside);
        } else {
            std::memset(dest, 0, w);
        }
        dest += w;
    }
}

void rixfile_close() { release(); }

void rixfile_fail(int16_t code, const char* text) {
    char clue[100];
    dos_snprintf(clue, sizeof clue, "rixfile: %s", text);
    ab_setclue(clue);
    ab_exit(code);
}
