// The seats: when to look, what to look at, and the keys pressed.
//
// The bot looks at the display every LOOK_NS of machine time. A match's
// frame draws in a burst, then the game waits out the rest of its frame
// (frames come 22 to 36 ms apart): the picture is finished once the display
// has stopped changing for QUIET_NS and at least BURST_NS have passed since
// the burst began (a sound loaded for a shot can hold a frame's drawing up
// for some ms). Each finished picture is seen once, and the keys for the
// next frame go into the input funnel at that step. Only the 16-colour game
// modes are a match: in any other mode, and when the picture stands still
// for STILL_NS (a pause: the keyboard is the BIOS's then, and a held key
// would repeat into it), every key is let go and nothing is pressed.
#include "platform/bot/bot.h"
#include "platform/bot/bot_plan.h"
#include "platform/core/machine.h"
#include "platform/devices/vga.h"
#include "platform/run/replay.h"

#include <ctime>

namespace {

constexpr uint64_t MS = 1000000;
constexpr uint64_t LOOK_NS = MS / 2;
constexpr uint64_t QUIET_NS = 2 * MS;
constexpr uint64_t BURST_NS = 12 * MS;
constexpr uint64_t STILL_NS = 120 * MS;
const uint64_t FRAME_NS = ns_per_ticks(1) / 2;  // a match runs two frames a BIOS tick
constexpr int HISTORY = 8;
constexpr uint64_t HUNT_FRAMES = 150;  // frames without a shot before a hunting seat closes right in on a still ship
constexpr uint64_t FIRING_FRAMES = 150;  // frames since its last shot that a ship counts as firing

// left, right, thrust, fire
struct SeatKey {
    uint8_t scan;
    bool e0;
};
constexpr SeatKey SEAT_KEYS[2][4] = {{{0x02, false}, {0x03, false}, {0x04, false}, {0x05, false}},
                                     {{0x4F, false}, {0x50, false}, {0x51, false}, {0x1C, true}}};
enum { LEFT, RIGHT, THRUST, FIRE };

struct Seat {
    bool on = false;
    BotStrength strength = BotStrength::normal;
    BotSkill skill{};
    BotRandom rng{1};
    bool held[4] = {};
    BotKeys random_keys;
    uint64_t fired_at = 0;  // frame of the last shot
    int fired_heading = -1;
    int aim_offset = 0;  // how wide its aim is for now, in headings
};

struct Bot {
    Seat seat[2];
    bool watching = false;
    uint64_t next_look = 0, changed_at = 0, burst_at = 0, frame_at = 0;
    uint32_t serial = 0;
    bool pending = false, in_match = false, still = false;
    bool paused = false;  // a person pressed P in a match
    BotGeometry geom;
    BotRules rules;
    BotPhysics phys;
    BotTrack track;
    BotTrack history[HISTORY];
    int history_n = 0, history_at = 0;  // how many kept; the newest
    BotSight sight;
    BotOutcome outcome;
    BotStats stats;
    uint64_t fired_seen_at[2] = {0, 0};  // frame each ship was last seen firing
} bot;

// The processor time this thread has used: the bot's own cost, whatever
// else the machine it runs on is doing.
uint64_t cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

void press(int s, int key, bool down) {
    Seat& seat = bot.seat[s];
    if (seat.held[key] == down) return;
    seat.held[key] = down;
    input_key(SEAT_KEYS[s][key].scan, SEAT_KEYS[s][key].e0, down);
}

void let_go(int s) {
    for (int k = 0; k < 4; ++k) press(s, k, false);
}

void let_go_all() {
    for (int s = 0; s < 2; ++s) let_go(s);
}

bool anyone() { return bot.seat[0].on || bot.seat[1].on || bot.watching; }

void match_over() {
    bot.paused = false;
    if (bot.in_match && bot.track.ship[0].valid && bot.track.ship[1].valid) {
        ++bot.outcome.matches;
        for (int p = 0; p < 2; ++p) bot.outcome.exploded[p] = bot.track.ship[p].exploding;
    }
    bot.in_match = false;
    let_go_all();
}

BotKeys random_keys(Seat& s) {
    BotKeys& k = s.random_keys;
    if (s.rng.below(100) < 12) k.turn = s.rng.below(3) - 1;
    if (s.rng.below(100) < 10) k.thrust = !k.thrust;
    k.fire = s.rng.below(100) < 20;
    return k;
}

void play(int s, const BotKeys& k) {
    press(s, LEFT, k.turn > 0);
    press(s, RIGHT, k.turn < 0);
    press(s, THRUST, k.thrust);
    if (k.fire) {
        // A shot needs a new press: a key still down is let go first.
        press(s, FIRE, false);
        press(s, FIRE, true);
    } else {
        press(s, FIRE, false);
    }
}

void play_frame(int frames);

void see_frame(const VgaPlanarView& view, uint64_t now) {
    uint64_t t0 = cpu_ns();
    if (!bot.in_match) {
        bot.in_match = true;
        bot.rules = bot_rules_read("blip.cfg");
        bot.track = BotTrack{};
        bot.history_n = 0;
        bot.frame_at = now;
        bot.outcome.frames = 0;
        for (Seat& seat : bot.seat) seat.fired_at = 0;
        bot.fired_seen_at[0] = bot.fired_seen_at[1] = 0;
    }
    if (!bot_geometry(view.width, view.height, bot.geom)) return;
    bot.phys = bot_physics(bot.rules, bot.geom);
    // Each burst of drawing is one frame; the frames' spacing varies (22 to
    // 36 ms) with the pacer, so only a long silence counts as more.
    int frames = now - bot.frame_at < 5 * FRAME_NS / 2 ? 1 : int((now - bot.frame_at) / FRAME_NS);
    frames = frames < 1 ? 1 : frames > 4 ? 4 : frames;
    bot.frame_at = now;
    ++bot.outcome.frames;
    BotHint hint[2];
    BotKeys keys[2];
    bool known[2];
    for (int p = 0; p < 2; ++p) {
        const Seat& st = bot.seat[p];
        known[p] = st.on;
        keys[p].turn = st.held[LEFT] ? 1 : st.held[RIGHT] ? -1 : 0;
        keys[p].thrust = st.held[THRUST];
    }
    bot_track_hints(bot.track, bot.phys, frames, keys, known, hint);
    bot_see(view, bot.geom, bot.rules, hint, bot.sight);
    if (bot.sight.lettering) {
        // The ships stand still under the lettering: nothing to press yet.
        let_go_all();
        bot.track = BotTrack{};
        bot.history_n = 0;
    } else {
        play_frame(frames);
    }
    ++bot.stats.frames;
    bot.stats.work_ns += cpu_ns() - t0;
}

void play_frame(int frames) {
    int thrust[2];
    for (int p = 0; p < 2; ++p) thrust[p] = bot.seat[p].on ? int(bot.seat[p].held[THRUST]) : -1;
    int heading_before[2], turn_held[2];
    bool valid_before[2];
    for (int p = 0; p < 2; ++p) {
        const Seat& st = bot.seat[p];
        heading_before[p] = bot.track.ship[p].heading, valid_before[p] = bot.track.ship[p].valid;
        turn_held[p] = !st.on ? 0 : st.held[LEFT] ? 1 : st.held[RIGHT] ? -1 : 0;
    }
    bot_track_update(bot.track, bot.sight, bot.phys, frames, thrust);
    // An exploding ship does not turn: a seat's ship that turned as its key
    // said is whole, whatever fire lies around it (the other ship's debris,
    // drawn in the colours of an explosion, stays where it fell).
    for (int p = 0; p < 2; ++p) {
        BotShipTrack& sh = bot.track.ship[p];
        if (frames == 1 && turn_held[p] && valid_before[p] && sh.valid && sh.exploding &&
            sh.heading == (heading_before[p] + turn_held[p] + 40) % 40)
            sh.exploding = false;
    }
    // A ship that fires is no still target, however slowly it moves (a shot
    // leaves at 15 units a frame or more; a flare passing by, at 3).
    for (int i = 0; i < bot.track.shots; ++i) {
        const BotShotTrack& t = bot.track.shot[i];
        if (t.age == 1 && t.owner < 2 && t.body.vx * t.body.vx + t.body.vy * t.body.vy > 8.0 * 8.0)
            bot.fired_seen_at[t.owner] = bot.outcome.frames;
    }
    bot.history_at = (bot.history_at + 1) % HISTORY;
    bot.history[bot.history_at] = bot.track;
    if (bot.history_n < HISTORY) ++bot.history_n;
    for (int s = 0; s < 2; ++s) {
        Seat& seat = bot.seat[s];
        if (!seat.on) continue;
        if (seat.strength == BotStrength::random) {
            play(s, random_keys(seat));
            continue;
        }
        int lag = seat.skill.reaction_frames < bot.history_n ? seat.skill.reaction_frames : bot.history_n - 1;
        // A new aim now and then: true, or wide by up to its aim error.
        if (bot.outcome.frames % 24 == 0) {
            int e = seat.skill.aim_error;
            seat.aim_offset = e && seat.rng.below(100) < seat.skill.wide_percent
                                  ? (1 + seat.rng.below(e)) * (seat.rng.below(2) ? 1 : -1)
                                  : 0;
        }
        // Long without a shot at a ship that stands still: it sits where
        // no line from afar meets it (a corner the sun pushes it into, say).
        // Go right up to it.
        BotSkill skill = seat.skill;
        // A ship that fires may fire again along its turn from where it is
        // going; one that does not, at most along its line of fire now.
        bool firing = bot.fired_seen_at[1 - s] != 0 && bot.outcome.frames - bot.fired_seen_at[1 - s] < FIRING_FRAMES;
        if (firing && skill.fire_ahead > 0) skill.fan = 0;
        else skill.fire_ahead = 0;
        const BotBody& them = bot.track.ship[1 - s].body;
        if (skill.hunt && bot.outcome.frames - seat.fired_at > HUNT_FRAMES &&
            bot.outcome.frames - bot.fired_seen_at[1 - s] > HUNT_FRAMES && them.vx * them.vx + them.vy * them.vy < 0.25)
            skill.near = 0;
        BotKeys k = bot_plan(bot.track, bot.history[(bot.history_at + HISTORY - lag) % HISTORY], bot.phys, s, skill,
                             seat.rng, seat.aim_offset);
        // Another shot along the same line soon after the last is wasted.
        int heading = (bot.track.ship[s].heading + k.turn + 40) % 40;
        if (k.fire && heading == seat.fired_heading && bot.outcome.frames - seat.fired_at < uint64_t(seat.skill.fire_gap))
            k.fire = false;
        if (k.fire) seat.fired_at = bot.outcome.frames, seat.fired_heading = heading;
        play(s, k);
    }
}

}  // namespace

void bot_seat(int seat, BotStrength strength) {
    if (seat < 1 || seat > 2) return;
    Seat& s = bot.seat[seat - 1];
    let_go(seat - 1);
    s.on = true;
    s.strength = strength;
    s.skill = bot_skill(strength);
    s.rng = BotRandom{0x9E3779B97F4A7C15ull * uint64_t(seat) + uint64_t(strength) + 1};
}

void bot_unseat(int seat) {
    if (seat < 1 || seat > 2) return;
    let_go(seat - 1);
    bot.seat[seat - 1].on = false;
}

bool bot_seated(int seat, BotStrength* strength) {
    if (seat < 1 || seat > 2 || !bot.seat[seat - 1].on) return false;
    if (strength) *strength = bot.seat[seat - 1].strength;
    return true;
}

void bot_apply(const BotSetting& s) {
    for (int i = 0; i < 2; ++i) {
        if (s.seated[i]) bot_seat(i + 1, s.strength[i]);
        else bot_unseat(i + 1);
    }
}

void bot_person_key(uint8_t scan, bool e0) {
    constexpr uint8_t SCAN_P = 0x19;
    if (bot.paused) {
        bot.paused = false;
        return;
    }
    if (scan == SCAN_P && !e0 && bot.in_match) {
        bot.paused = true;
        let_go_all();
    }
}

void bot_watch(bool on) { bot.watching = on; }
BotOutcome bot_outcome() { return bot.outcome; }
BotStats bot_stats() { return bot.stats; }

uint64_t bot_quiet_until_ns() { return !anyone() || replaying() ? UINT64_MAX : bot.next_look; }

void bot_poll() {
    if (!anyone() || replaying()) return;
    uint64_t now = clock_now_ns();
    if (now < bot.next_look) return;
    bot.next_look = now + LOOK_NS;
    VgaPlanarView view;
    if (!vga_planar_view(view)) {
        if (bot.in_match) match_over();
        bot.pending = false;
        return;
    }
    uint32_t serial = vga_frame_serial();
    if (serial != bot.serial) {
        bot.serial = serial;
        bot.changed_at = now;
        if (!bot.pending) bot.burst_at = now;
        bot.pending = true;
        bot.still = false;
        return;
    }
    if (bot.paused) return;
    if (bot.pending && now - bot.changed_at >= QUIET_NS && now - bot.burst_at >= BURST_NS) {
        bot.pending = false;
        see_frame(view, now);
    } else if (!bot.still && now - bot.changed_at >= STILL_NS) {
        bot.still = true;
        let_go_all();
    }
}
