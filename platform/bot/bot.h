// The computer player: sits in a ship's seat, looks at the picture the
// display shows during a match and presses that seat's keys (player 1: 1 2
// 3 4; player 2: keypad 1 2 3 and keypad Enter) through the input funnel,
// at machine times, like a person. It knows what a player knows: the
// settings in blip.cfg. Outside a match (title, setup, help, the exit
// question, a pause) it presses nothing.
//
// A host seats it (BLIP_BOT, a key of its own, a choice on a page) and calls
// bot_poll at every poll of the machine.
#pragma once

#include <cstdint>
#include <string>

enum class BotStrength { easy, normal, hard, random };  // random: a test opponent, not offered to players

struct BotSetting {
    bool seated[2] = {false, false};
    BotStrength strength[2] = {BotStrength::normal, BotStrength::normal};
};
// BLIP_BOT=SEAT[:STRENGTH][,SEAT[:STRENGTH]]: seat 1 or 2, strength easy,
// normal (when left out) or hard. False with error naming the value.
bool bot_setting_parse(const char* value, BotSetting& out, std::string& error);

const char* bot_strength_name(BotStrength s);  // "easy", "normal", "hard", "random"
bool bot_strength_parse(const std::string& name, BotStrength& out);

// seat: 1 or 2. Taking a seat out lets go of any key it holds.
void bot_seat(int seat, BotStrength strength);
void bot_unseat(int seat);
bool bot_seated(int seat, BotStrength* strength = nullptr);
void bot_apply(const BotSetting& s);

// At every host poll: looks at a finished picture and answers with keys.
void bot_poll();
// The machine time before which bot_poll does nothing (UINT64_MAX: no seat
// taken, nobody watching, or a replay): a host that lets steps through
// without a look until then (Host::quiet_until_ns) loses nothing.
uint64_t bot_quiet_until_ns();

// A person's key went down (the host's keyboard or script). P pauses the
// match: the keyboard is the BIOS's then and any key it got would resume the
// game, so the computer lets go and waits for the person's next key.
void bot_person_key(uint8_t scan, bool e0);

// Keeps looking at matches with no seat taken (for a referee).
void bot_watch(bool on);
// How the last match ended as seen on the screen: which ships were
// exploding when the picture of the match went away.
struct BotOutcome {
    int matches = 0;  // matches seen to their end
    bool exploded[2] = {false, false};
    uint64_t frames = 0;  // frames of the last match
};
BotOutcome bot_outcome();

struct BotStats {
    uint64_t frames = 0;   // pictures of a match looked at
    uint64_t work_ns = 0;  // the computer player's own time on them (seeing, deciding), all seats
};
BotStats bot_stats();
