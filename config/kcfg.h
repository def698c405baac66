// config.ini: the 698-byte machine configuration, kept whole in memory.
#pragma once

#include <cstdint>

constexpr int KCFG_SIZE = 698;
extern uint8_t kcfg_image[KCFG_SIZE];

// Offsets into the image.
constexpr int KCFG_SOUN_FLAGS = 24;
constexpr int KCFG_KEY1 = 40;     // six 16-bit key words
constexpr int KCFG_KEY2 = 58;
constexpr int KCFG_FLAG60 = 624;
constexpr int KCFG_FLAG61 = 626;

// Key words of a KEY record, in order.
enum { KEY_LEFT_W, KEY_RIGHT_W, KEY_UP_W, KEY_DOWN_W, KEY_THRUST_W, KEY_FIRE_W };

// Registers kcfg_write at exit (first call only), then defaults, then the file.
void kcfg_init();
void kcfg_defaults();  // all zero, headers, player 1's default keys, flag 60 = 1, effects on
void kcfg_stamp();     // the nine tags and length words; payloads untouched
// config.ini over the image; a foreign or damaged file means defaults.
void kcfg_read();
// At exit: the image to config.ini, replacing the old file only once the new
// one is complete; silently nothing when it cannot be written or is read-only.
void kcfg_write();

uint16_t kcfg_word(int offset);
void kcfg_set_word(int offset, uint16_t value);
// The six key words of a KEY record (KCFG_KEY1 or KCFG_KEY2) as the ships read them.
uint16_t kcfg_key(int record, int index);
