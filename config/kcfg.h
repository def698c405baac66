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

void kcfg_init();
void kcfg_defaults();
void kcfg_stamp();
void kcfg_read();
void kcfg_write();

uint16_t kcfg_word(int offset);
void kcfg_set_word(int offset, uint16_t value);
// The six key words of a KEY record (KCFG_KEY1 or KCFG_KEY2) as the ships read them.
uint16_t kcfg_key(int record, int index);
