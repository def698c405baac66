// config.ini. Placeholder: the image in memory only, until the file is built.
#include "config/kcfg.h"

#include <cstring>

uint8_t kcfg_image[KCFG_SIZE];

uint16_t kcfg_word(int offset) { return uint16_t(kcfg_image[offset] | (kcfg_image[offset + 1] << 8)); }

void kcfg_set_word(int offset, uint16_t value) {
    kcfg_image[offset] = uint8_t(value);
    kcfg_image[offset + 1] = uint8_t(value >> 8);
}

uint16_t kcfg_key(int record, int index) { return kcfg_word(record + 2 * index); }

void kcfg_stamp() {}
void kcfg_defaults() { std::memset(kcfg_image, 0, sizeof kcfg_image); }
void kcfg_read() {}
void kcfg_write() {}
void kcfg_init() { kcfg_defaults(); }
