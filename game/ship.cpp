// Ships and shots. Placeholder until the duel is built.
#include "game/ship.h"

#include "config/kcfg.h"

ship_state players[2];
ship_state sun_record;
const int16_t fire_colors[8] = {12, 12, 12, 14, 4, 4, 15, 13};

void match_reset() {
    for (int p = 0; p < 2; ++p) {
        players[p].explode_count = 0;
        players[p].color = int16_t(p == 0 ? 10 : 12);
        players[p].keys = p == 0 ? KCFG_KEY1 : KCFG_KEY2;
    }
}
void shots_clear(ship_state* rec) {
    for (shot_state& s : rec->shot) s.life = 0;
}
void ship_update(ship_state*) {}
void shots_update(ship_state*, int16_t) {}
