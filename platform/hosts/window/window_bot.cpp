// The computer player in the window: F8 on the title screen seats it in
// player 2's seat, then cycles easy, normal, hard and out again; the
// choice is kept in host.ini and shown in the window's title. In a game of
// two machines it plays this machine's own player (the host's player 1,
// the joiner's player 2).
#include "platform/bot/bot.h"
#include "platform/devices/vga.h"
#include "platform/hosts/window/window.h"
#include "platform/hosts/window/window_layout.h"
#include "platform/run/replay.h"
#include "platform/run/session.h"

#include <cstdlib>

namespace {

int own_seat() { return session_active() && !session_private() ? 1 : 2; }

int seated_level() {
    BotStrength s;
    if (!bot_seated(own_seat(), &s)) return 0;
    return s == BotStrength::easy ? 1 : s == BotStrength::hard ? 3 : 2;
}

const BotStrength LEVELS[] = {BotStrength::easy, BotStrength::easy, BotStrength::normal, BotStrength::hard};

}  // namespace

void window_bot_start(int computer) {
    if (std::getenv("BLIP_BOT") || replaying() || computer < 1 || computer > 3) return;
    bot_seat(own_seat(), LEVELS[computer]);
}

void window_bot_key(uint64_t) {
    // Only on the title screen (the 256-colour mode), where no match runs.
    if (replaying() || vga_mode() != 0x13) return;
    int next = (seated_level() + 1) % 4;
    if (next == 0) bot_unseat(own_seat());
    else bot_seat(own_seat(), LEVELS[next]);
    window_video_set_computer(next);
    window_video_title_base();
}

std::string window_bot_title() {
    BotStrength s;
    if (!bot_seated(own_seat(), &s)) return "";
    return std::string(" - vs computer (") + bot_strength_name(s) + ")";
}
