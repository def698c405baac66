// Screen-rectangle saves: the bytes as they are, in one memory block when
// enough memory stays free, otherwise in a temporary file of its own.
#include "image/vgazip.h"

#include "diag/abort.h"
#include "input/keyboard.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "video/modes.h"
#include "video/palette.h"

#include <cstring>

namespace {

constexpr uint32_t KIND1_HEADER = 777;   // kind, x, y, w, h, colours
constexpr uint32_t FILE_HEADER = 776;    // x, y, w, h, colours
constexpr int16_t ROWS_PER_POLL = 21;    // key_ready before rows 0, 21, 42, ...

void put_word(uint8_t* p, int16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(uint16_t(v) >> 8);
}
int16_t get_word(const uint8_t* p) { return int16_t(p[0] | (p[1] << 8)); }

// A screen pixel of the rectangle, or null when it lies off the screen (a
// rectangle that leaves the screen keeps zeros there and writes nothing back).
uint8_t* screen_at(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= screen_width || y >= screen_height) return nullptr;
    return screen_surface + y * screen_width + x;
}

void copy_out(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t* to) {
    for (int16_t row = 0; row < h; ++row) {
        if (row % ROWS_PER_POLL == 0) key_ready();
        for (int16_t col = 0; col < w; ++col) {
            const uint8_t* p = screen_at(int32_t(x) + col, int32_t(y) + row);
            *to++ = p ? *p : 0;
        }
    }
}

void copy_in(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* from) {
    for (int16_t row = 0; row < h; ++row) {
        if (row % ROWS_PER_POLL == 0) key_ready();
        for (int16_t col = 0; col < w; ++col, ++from)
            if (uint8_t* p = screen_at(int32_t(x) + col, int32_t(y) + row)) *p = *from;
    }
}

uint8_t* save_to_file(int16_t x, int16_t y, int16_t w, int16_t h) {
    auto* save = static_cast<uint8_t*>(mem_alloc(VGAZIP_RECORD));
    if (!save) {
        ab_setclue("vgazip(): farmalloc");
        ab_exit(AB_NOMEM);
    }
    char path[256];
    DFILE* f = dos_tmpfile_create(path, sizeof path);
    if (!f) {
        mem_free(save);
        return nullptr;
    }
    // A temporary directory with a long path gets a record long enough for it.
    uint32_t need = 1 + uint32_t(std::strlen(path)) + 1;
    if (need > VGAZIP_RECORD) {
        uint8_t* longer = static_cast<uint8_t*>(mem_realloc(save, need));
        if (!longer) {
            dos_fclose(f);
            dos_remove(path);
            mem_free(save);
            ab_setclue("vgazip(): farmalloc");
            ab_exit(AB_NOMEM);
        }
        save = longer;
    }
    save[0] = VGAZIP_FILE;
    std::memcpy(save + 1, path, need - 1);

    uint8_t head[FILE_HEADER];
    put_word(head + 0, x);
    put_word(head + 2, y);
    put_word(head + 4, w);
    put_word(head + 6, h);
    pal_get(head + 8, 256, 0);
    dos_fwrite(head, 1, FILE_HEADER, f);
    for (int16_t row = 0; row < h; ++row) {
        if (row % ROWS_PER_POLL == 0) key_ready();
        for (int16_t col = 0; col < w; ++col) {
            const uint8_t* p = screen_at(int32_t(x) + col, int32_t(y) + row);
            dos_fputc(p ? *p : 0, f);
        }
    }
    key_pump(12);
    dos_fclose(f);
    return save;
}

void restore_from_file(uint8_t* save) {
    const char* path = reinterpret_cast<const char*>(save + 1);
    if (DFILE* f = dos_fopen(path, "rb")) {
        uint8_t head[FILE_HEADER];
        std::memset(head, 0, sizeof head);
        dos_fread(head, 1, 8, f);
        int16_t x = get_word(head + 0), y = get_word(head + 2);
        int16_t w = get_word(head + 4), h = get_word(head + 6);
        dos_fseek(f, 8, 0);
        dos_fread(head + 8, 1, 768, f);
        pal_set(head + 8, 256, 0);
        for (int16_t row = 0; row < h; ++row) {
            if (row % ROWS_PER_POLL == 0) key_ready();
            for (int16_t col = 0; col < w; ++col) {
                int c = dos_fgetc(f);
                uint8_t* p = screen_at(int32_t(x) + col, int32_t(y) + row);
                if (p && c >= 0) *p = uint8_t(c);
            }
        }
        key_pump(12);
        dos_fclose(f);
        key_pump(12);
    }
    dos_remove(path);
    mem_free(save);
}

}  // namespace

uint8_t* vgazip(int16_t x, int16_t y, int16_t w, int16_t h) {
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    // A kind-1 save is one block of at most 64 KB.
    uint32_t size = uint32_t(w) * uint32_t(h) + KIND1_HEADER;
    auto* save = size <= 0xFFFF ? static_cast<uint8_t*>(mem_alloc(size)) : nullptr;
    if (void* probe = mem_alloc(VGAZIP_HEADROOM)) {
        mem_free(probe);
    } else if (save) {
        mem_free(save);
        save = nullptr;
    }
    if (!save) return save_to_file(x, y, w, h);

    save[0] = VGAZIP_MEMORY;
    put_word(save + 1, x);
    put_word(save + 3, y);
    put_word(save + 5, w);
    put_word(save + 7, h);
    pal_get(save + 9, 256, 0);
    copy_out(x, y, w, h, save + KIND1_HEADER);
    return save;
}

void vgazip_restore(uint8_t* save) {
    if (!save) return;
    if (save[0] == VGAZIP_MEMORY) {
        int16_t x = get_word(save + 1), y = get_word(save + 3);
        int16_t w = get_word(save + 5), h = get_word(save + 7);
        pal_set(save + 9, 256, 0);
        copy_in(x, y, w, h, save + KIND1_HEADER);
        mem_free(save);
    } else if (save[0] == VGAZIP_FILE) {
        restore_from_file(save);
    }
    // Any other kind byte is not a save of ours: left alone.
}
