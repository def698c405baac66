// config.ini: the 698-byte machine configuration, kept whole in memory from
// start to exit. Records this program does not interpret pass through byte
// for byte, so another program sharing the format keeps its settings.
#include "config/kcfg.h"

#include "input/keyboard.h"
#include "platform/dos.h"

#include <cstring>

uint8_t kcfg_image[KCFG_SIZE];

namespace {

const char INI_NAME[] = "config.ini";

// The header and the eight records, back to back; each length counts the
// tag and the length word themselves, the header's the whole file.
struct record_head {
    const char* tag;
    int offset;
    uint16_t length;
};
const record_head HEADS[] = {
    {"KCFG", 0, KCFG_SIZE}, {"VDEO", 6, 12},   {"SOUN", 18, 16},  {"KEY1", 34, 18}, {"KEY2", 52, 18},
    {"MOUS", 70, 22},       {"DIRS", 92, 406}, {"FLAG", 498, 134}, {"JOYS", 632, 66},
};

bool exit_registered;

}  // namespace

uint16_t kcfg_word(int offset) { return uint16_t(kcfg_image[offset] | (kcfg_image[offset + 1] << 8)); }

void kcfg_set_word(int offset, uint16_t value) {
    kcfg_image[offset] = uint8_t(value);
    kcfg_image[offset + 1] = uint8_t(value >> 8);
}

uint16_t kcfg_key(int record, int index) { return kcfg_word(record + 2 * index); }

void kcfg_stamp() {
    for (const record_head& h : HEADS) {
        std::memcpy(kcfg_image + h.offset, h.tag, 4);
        kcfg_set_word(h.offset + 4, h.length);
    }
}

void kcfg_defaults() {
    std::memset(kcfg_image, 0, sizeof kcfg_image);
    kcfg_stamp();
    // Player 1 on the arrows with Alt to thrust and Ctrl to fire; player 2 unset.
    static const uint16_t key1[6] = {0x4B, 0x4D, 0x48, 0x50, 0x38, 0x1D};
    for (int i = 0; i < 6; ++i) kcfg_set_word(KCFG_KEY1 + 2 * i, key1[i]);
    kcfg_set_word(KCFG_FLAG60, 1);
    kcfg_set_word(KCFG_FLAG61, 0);
    kcfg_set_word(KCFG_SOUN_FLAGS, 1);  // effects on
}

void kcfg_read() {
    DFILE* f = dos_fopen(INI_NAME, "rb");
    if (!f) return;
    int32_t length = dos_filelength(f);
    uint32_t n = length < 0 ? 0 : length > KCFG_SIZE ? KCFG_SIZE : uint32_t(length);
    // A valid file that ends early leaves zeros behind it; the writer puts the
    // missing headers back.
    std::memset(kcfg_image, 0, sizeof kcfg_image);
    dos_fread(kcfg_image, 1, n, f);
    if (std::memcmp(kcfg_image, "KCFG", 4) != 0 || kcfg_word(4) != KCFG_SIZE) kcfg_defaults();
    dos_fclose(f);
}

void kcfg_write() {
    key_pump(12);
    kcfg_stamp();
    // Written beside the old file and renamed over it: see settings_write.
    DFILE* f = dos_freplace(INI_NAME, "wb");
    key_ready();
    if (!f) return;
    dos_fwrite(kcfg_image, 1, KCFG_SIZE, f);
    key_ready();
    dos_fcommit(f);
}

void kcfg_init() {
    if (!exit_registered) {
        dos_atexit(kcfg_write);
        exit_registered = true;
    }
    kcfg_defaults();
    kcfg_read();
}
