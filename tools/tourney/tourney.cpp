// blip_tourney: the computer player against itself and against two simple
// opponents, headless, over a spread of settings; prints the table of wins.
//
//   blip_tourney [--soak] GAME_DIR [MATCHES_PER_PAIRING [JOBS [PAIRING]]]
//
// Players: still (presses nothing), random (random keys), and the computer
// player at easy, normal and hard. Every pairing plays MATCHES (200 by
// default) matches in batches of BATCH, each batch in a child process of its
// own with its own blip.cfg (video mode, sun, gravity and its sign, damping,
// edge rule, ship types), the two players changing seats from batch to
// batch. PAIRING (as "hard-still") plays that pairing alone.
// BLIP_TOURNEY_VERBOSE=1 prints each batch's settings and each match's end
// on standard error, with what destroyed each ship (the sun's disc, or the
// shot nearest it a look before: a flare or the other's, its age in frames,
// and how the ships moved); BLIP_TOURNEY_BATCH=N plays batch N of each pairing
// alone. With --soak only the computer player's own pairings are played,
// and the status is 1 when a batch ends without its result (a crash, a
// machine that stops, a match that cannot be ended); matches ended at the
// time limit are counted.
//
// A match is judged from the game's own record, as a referee would: the
// player whose ship did not explode wins; both or neither is a draw (a
// match still going after MATCH_LIMIT of game time is ended with ESC). The
// computer player's own view of each end is counted against it.
#include "game/ship.h"
#include "platform/bot/bot.h"
#include "platform/core/machine.h"
#include "platform/devices/vga.h"
#include "platform/dos.h"
#include "platform/run/replay.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int BATCH = 10;
constexpr uint64_t MS = 1000000;
constexpr uint64_t MATCH_LIMIT_NS = 120000 * MS;
constexpr int SUN_DIAM = 10, SUN_SIZE = 30;  // as every batch's blip.cfg has them
constexpr double SUN_CX = 400, SUN_CY = 300;

enum Player { STILL, RANDOM, EASY, NORMAL, HARD };
const char* const NAMES[] = {"still", "random", "easy", "normal", "hard"};

struct Settings {
    int vidmode, sunon, gravity, gravsign, damping, edge, one, two, sunshots, bgcolor;
};

struct Result {  // what a child sends back
    int matches = 0, wins[2] = {0, 0}, draws = 0, cut = 0;  // cut: ended at the time limit
    int misjudged = 0;  // matches whose end the computer player saw otherwise
    uint64_t machine_ns = 0, cpu_ns = 0, bot_frames = 0, bot_ns = 0;
};

// ---- the child: one batch ----

class RefereeHost : public Host {
public:
    RefereeHost(int matches, int fd, std::string label, bool sun)
        : matches_(matches), fd_(fd), label_(std::move(label)), sun_(sun) {}
    uint64_t now_ns() override { return now_; }
    void charge(uint64_t ns, bool) override { now_ += ns; }
    // The referee looks every ms and the computer player every half ms: the
    // steps between need no poll.
    uint64_t quiet_until_ns() override {
        uint64_t b = bot_quiet_until_ns();
        return b < next_ ? b : next_;
    }

    void poll() override {
        bot_poll();
        if (now_ < next_) return;
        next_ = now_ + MS;
        VgaPlanarView view;
        bool match = vga_planar_view(view);
        // A match is a 16-colour picture after the title (the logo at start
        // is one too)
        if (!match && vga_mode() == 0x13) after_title_ = true;
        if (match && !in_match_) truly_[0] = truly_[1] = false, counts_ = after_title_, after_title_ = false;
        // The referee reads the game's own record of who blew up (the
        // computer player never does): the picture can mislead, a ship
        // flying through the other's debris looks like one exploding.
        if (match) {
            for (int p = 0; p < 2; ++p) {
                if (!truly_[p] && players[p].explode_count != 0 && verbose_) why_[p] = cause(p);
                truly_[p] = truly_[p] || players[p].explode_count != 0;
            }
            before_[0] = players[0], before_[1] = players[1], before_sun_ = sun_record;
        }
        // (and lasts: a 16-colour picture flashes up for some ms as a match begins)
        if (!match && in_match_ && counts_ && now_ - since_ > 1000 * MS) judge_at_ = now_ + 20 * MS;
        if (judge_at_ && now_ >= judge_at_) {
            judge_at_ = 0;
            ++result_.matches;
            BotOutcome o = bot_outcome();
            bool seen = o.matches > seen_;
            seen_ = o.matches;
            if (!seen || o.exploded[0] != truly_[0] || o.exploded[1] != truly_[1]) ++result_.misjudged;
            if (verbose_)
                std::fprintf(stderr, "  %s match %d: %llu frames, exploded %d %d, seen %d %d%s%s\n", label_.c_str(),
                             result_.matches, (unsigned long long)o.frames, truly_[0], truly_[1], o.exploded[0],
                             o.exploded[1], seen ? "" : " (its end not seen)", cut_now_ ? " (time limit)" : "");
            for (int p = 0; p < 2; ++p)
                if (verbose_ && truly_[p]) std::fprintf(stderr, "    player %d: %s\n", p + 1, why_[p].c_str());
            cut_now_ = false;
            if (truly_[0] == truly_[1]) ++result_.draws;
            else ++result_.wins[truly_[0] ? 1 : 0];
        }
        if (result_.matches >= matches_) finish();
        if (match != in_match_) in_match_ = match, since_ = now_;
        if (esc_down_ && now_ - esc_at_ > 60 * MS) input_key(0x01, false, false), esc_down_ = false;
        if (!match && vga_mode() == 0x13 && now_ - since_ > 1500 * MS && now_ - pressed_ > 500 * MS) {
            // Space starts a match; N first, in case an ESC meant for a
            // match that had just ended opened the exit question instead.
            uint8_t key = ++presses_ % 4 == 0 ? 0x31 : 0x39;
            input_key(key, false, true);
            input_key(key, false, false);
            pressed_ = now_;
        }
        if (match) presses_ = 0;
        // A batch that cannot finish (it should not happen) ends with what it has.
        if (now_ > uint64_t(matches_) * (MATCH_LIMIT_NS + 60000 * MS)) {
            ++result_.cut;
            finish();
        }
        if (match && now_ - since_ > MATCH_LIMIT_NS && !esc_down_) {
            ++result_.cut;
            cut_now_ = true;
            input_key(0x01, false, true);
            esc_down_ = true, esc_at_ = now_;
        }
    }

private:
    // What destroyed player p, as seen a look (a ms) before: the sun's
    // disc, or the shot nearest it then (whose, how many frames it had
    // flown) and how both ships moved.
    std::string cause(int p) const {
        const ship_state& me = before_[p];
        const ship_state& other = before_[1 - p];
        char out[256];
        double speed = std::hypot(me.vx, me.vy);
        if (sun_ && std::hypot(me.x - SUN_CX, me.y - SUN_CY) + SUN_DIAM < SUN_SIZE + 20 + 10) {
            std::snprintf(out, sizeof out, "the sun's disc (speed %.1f)", speed);
            return out;
        }
        const shot_state* nearest = nullptr;
        bool flare = false;
        double reach = 1e18;
        for (int r = 0; r < 2; ++r)
            for (const shot_state& s : r == 0 ? other.shot : before_sun_.shot) {
                double d = std::hypot(s.x - me.x, s.y - me.y);
                if (s.life != 0 && d < reach) reach = d, nearest = &s, flare = r == 1;
            }
        double apart = std::hypot(me.x - other.x, me.y - other.y);
        if (!nearest) {
            std::snprintf(out, sizeof out, "no shot near (ships %.0f apart)", apart);
            return out;
        }
        std::snprintf(out, sizeof out,
                      "%s%s %.0f away, %.1f a frame against the ship; speed %.1f, heading %d, the other's %.1f; "
                      "ships %.0f apart; the other %s",
                      flare ? "a flare" : "the other's shot, age ",
                      flare ? "," : (std::to_string(SHOT_LIFE - nearest->life) + ",").c_str(), reach,
                      std::hypot(nearest->vx - me.vx, nearest->vy - me.vy), speed, me.heading,
                      std::hypot(other.vx, other.vy), apart, players[1 - p].explode_count ? "exploding too" : "whole");
        return out;
    }

    [[noreturn]] void finish() {
        BotStats s = bot_stats();
        result_.machine_ns = now_;
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        result_.cpu_ns = uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
        result_.bot_frames = s.frames;
        result_.bot_ns = s.work_ns;
        if (write(fd_, &result_, sizeof result_) != ssize_t(sizeof result_)) std::perror("blip_tourney: write");
        input_stop(0);
    }

    int matches_, fd_, seen_ = 0, presses_ = 0;
    std::string label_;
    Result result_;
    uint64_t now_ = 0, next_ = 0, since_ = 0, pressed_ = 0, esc_at_ = 0;
    bool in_match_ = false, esc_down_ = false, cut_now_ = false;
    bool truly_[2] = {false, false};  // exploded in this match, as the game has it
    bool sun_;
    ship_state before_[2] = {}, before_sun_ = {};  // at the last look
    std::string why_[2];                           // what destroyed each ship (verbose)
    bool after_title_ = false, counts_ = false;
    uint64_t judge_at_ = 0;
    bool verbose_ = std::getenv("BLIP_TOURNEY_VERBOSE") != nullptr;
};

void write_cfg(const std::string& path, const Settings& s) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "GRAVITY=%d\nGRAVSIGN=%d\nDAMPING=%d\nSUNON=%d\nSUNDIAM=%d\nSUNSIZE=%d\nSUNSHOTS=%d\nEDGE=%d\n"
                 "SHOTWARP=10\nVIDMODE=%d\nBGCOLOR=%d\nHYPER=0\nONE=%d\nTWO=%d\n",
                 s.gravity, s.gravsign, s.damping, s.sunon, SUN_DIAM, SUN_SIZE, s.sunshots, s.edge, s.vidmode, s.bgcolor,
                 s.one, s.two);
    std::fclose(f);
}

[[noreturn]] void run_batch(const std::string& game_dir, Player p1, Player p2, const Settings& s, int matches,
                            uint32_t clock, int fd, const std::string& label) {
    char dir[] = "/tmp/blip_tourney_XXXXXX";
    if (!mkdtemp(dir)) std::_Exit(3);
    for (const char* f : {"vant.lcr", "bpttl001.lcr", "bpsfx.dbk", "bpsfx.dbo", "readme.txt"}) {
        std::string from = game_dir + "/" + f, to = std::string(dir) + "/" + f;
        if (symlink(from.c_str(), to.c_str()) != 0) std::_Exit(3);
    }
    write_cfg(std::string(dir) + "/blip.cfg", s);
    if (chdir(dir) != 0) std::_Exit(3);
    MachineConfig cfg;
    cfg.headless = true;
    cfg.clock_seconds = clock;
    cfg.printer_path = "/dev/null";
    static RefereeHost* host = new RefereeHost(matches, fd, label, s.sunon != 0);
    machine_power_on(cfg, host);
    Player players[2] = {p1, p2};
    for (int i = 0; i < 2; ++i)
        if (players[i] != STILL) {
            const BotStrength as[] = {BotStrength::random, BotStrength::random, BotStrength::easy,
                                      BotStrength::normal, BotStrength::hard};
            bot_seat(i + 1, as[players[i]]);
        }
    bot_watch(true);
    static char name[] = "blip";
    static char* argv[] = {name, nullptr};
    dos_exit(blip_main(1, argv));
}

// ---- the parent: the batches, the table ----

Settings settings_for(uint32_t k) {
    auto pick = [&k](int n) {
        k = k * 1103515245u + 12345u;
        return int((k >> 16) % uint32_t(n));
    };
    Settings s;
    s.vidmode = 1 + pick(3);
    s.sunon = pick(4) != 0;
    const int g[] = {10, 20, 25, 75};
    s.gravity = g[pick(4)];
    s.gravsign = pick(3) - 1;
    const int d[] = {900, 950, 1000};
    s.damping = d[pick(3)];
    s.edge = 1 + pick(4);
    s.one = 1 + pick(2);
    s.two = 1 + pick(2);
    s.sunshots = pick(5);
    s.bgcolor = pick(4) == 0 ? 1 : 0;
    return s;
}

struct Job {
    Player a, b;  // a is the row's first player
    bool swapped;
    pid_t pid;
    int fd;
};

struct Tally {
    int matches = 0, a = 0, b = 0, draws = 0;
};

// Wilson's 95 % interval for k of n.
void interval(int k, int n, double& lo, double& hi) {
    if (n == 0) {
        lo = 0, hi = 1;
        return;
    }
    double z = 1.96, p = double(k) / n, d = 1 + z * z / n;
    double c = (p + z * z / (2 * n)) / d, h = z * std::sqrt(p * (1 - p) / n + z * z / (4.0 * n * n)) / d;
    lo = c - h, hi = c + h;
}

}  // namespace

int main(int argc, char** argv) {
    bool soak = argc > 1 && std::strcmp(argv[1], "--soak") == 0;
    if (soak) --argc, ++argv;
    if (argc < 2) {
        std::fprintf(stderr, "usage: blip_tourney [--soak] GAME_DIR [MATCHES_PER_PAIRING [JOBS [PAIRING]]]\n");
        return 2;
    }
    std::string game_dir = argv[1];
    if (game_dir[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) game_dir = std::string(cwd) + "/" + game_dir;
    }
    int matches = argc > 2 ? std::atoi(argv[2]) : 200;
    int jobs = argc > 3 ? std::atoi(argv[3]) : 6;
    std::string only = argc > 4 ? argv[4] : "";
    const char* batch_env = std::getenv("BLIP_TOURNEY_BATCH");
    int only_batch = batch_env && *batch_env ? std::atoi(batch_env) : -1;
    if (matches < 1 || jobs < 1) return 2;
    const Player pairs[][2] = {{HARD, STILL},  {HARD, RANDOM},  {HARD, EASY},    {HARD, NORMAL},
                               {NORMAL, EASY}, {NORMAL, STILL}, {NORMAL, RANDOM}, {EASY, STILL},
                               {EASY, RANDOM}, {HARD, HARD}};
    constexpr int NP = sizeof pairs / sizeof pairs[0];
    Tally tally[NP];
    Result total;
    std::vector<Job> running;
    struct Pending {
        int pair, batch;
    };
    std::vector<Pending> todo;
    int batches = (matches + BATCH - 1) / BATCH;
    for (int b = 0; b < batches; ++b)
        for (int p = 0; p < NP; ++p)
            if ((only.empty() || only == std::string(NAMES[pairs[p][0]]) + "-" + NAMES[pairs[p][1]]) &&
                (!soak || (pairs[p][0] >= EASY && pairs[p][1] >= EASY)) && (only_batch < 0 || only_batch == b))
                todo.push_back({p, b});
    auto start = std::chrono::steady_clock::now();
    size_t next = 0;
    std::vector<std::pair<size_t, int>> slots;  // job index into running
    std::vector<int> pair_of;
    int failed = 0;
    while (next < todo.size() || !running.empty()) {
        while (next < todo.size() && int(running.size()) < jobs) {
            Pending t = todo[next++];
            bool swapped = t.batch % 2 == 1;
            Player a = pairs[t.pair][0], b = pairs[t.pair][1];
            int n = std::min(BATCH, matches - t.batch * BATCH);
            int fds[2];
            if (pipe(fds) != 0) return 3;
            uint32_t seed = uint32_t(t.pair * 7919 + t.batch * 104729 + 1);
            Settings s = settings_for(seed);
            if (std::getenv("BLIP_TOURNEY_VERBOSE"))
                std::fprintf(stderr, "batch %d %s - %s%s: vidmode %d sun %d gravity %d x %d damping %d edge %d ships %d %d "
                             "flares %d bg %d\n", t.batch, NAMES[a], NAMES[b], swapped ? " (seats swapped)" : "", s.vidmode, s.sunon,
                             s.gravity, s.gravsign, s.damping, s.edge, s.one, s.two, s.sunshots, s.bgcolor);
            std::fflush(stdout);
            pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                if (!std::freopen("/dev/null", "w", stdout)) std::_Exit(3);
                run_batch(game_dir, swapped ? b : a, swapped ? a : b, s, n, 8 * 3600 + seed % 36000, fds[1],
                          "batch " + std::to_string(t.batch));
            }
            close(fds[1]);
            running.push_back({a, b, swapped, pid, fds[0]});
            pair_of.push_back(t.pair);
        }
        int status = 0;
        pid_t done = wait(&status);
        for (size_t i = 0; i < running.size(); ++i) {
            if (running[i].pid != done) continue;
            Result r;
            bool ok = read(running[i].fd, &r, sizeof r) == ssize_t(sizeof r);
            close(running[i].fd);
            if (!ok) ++failed;
            if (!ok) std::fprintf(stderr, "blip_tourney: a batch of %s - %s ended without its result (status %d)\n",
                                  NAMES[running[i].a], NAMES[running[i].b], status);
            else {
                Tally& t = tally[pair_of[i]];
                t.matches += r.matches;
                t.draws += r.draws;
                t.a += r.wins[running[i].swapped ? 1 : 0];
                t.b += r.wins[running[i].swapped ? 0 : 1];
                total.matches += r.matches;
                total.machine_ns += r.machine_ns;
                total.cpu_ns += r.cpu_ns;
                total.cut += r.cut;
                total.misjudged += r.misjudged;
                total.bot_frames += r.bot_frames;
                total.bot_ns += r.bot_ns;
            }
            running.erase(running.begin() + long(i));
            pair_of.erase(pair_of.begin() + long(i));
            break;
        }
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-16s %7s  %-22s %-22s %6s\n", "pairing", "matches", "first wins (95 %)", "second wins (95 %)",
                "draws");
    for (int p = 0; p < NP; ++p) {
        const Tally& t = tally[p];
        if (t.matches == 0) continue;
        double lo, hi, lo2, hi2;
        interval(t.a, t.matches, lo, hi);
        interval(t.b, t.matches, lo2, hi2);
        char a[40], b[40], name[40];
        std::snprintf(name, sizeof name, "%s - %s", NAMES[pairs[p][0]], NAMES[pairs[p][1]]);
        std::snprintf(a, sizeof a, "%5.1f %% (%4.1f-%5.1f)", t.matches ? 100.0 * t.a / t.matches : 0.0, 100 * lo,
                      100 * hi);
        std::snprintf(b, sizeof b, "%5.1f %% (%4.1f-%5.1f)", t.matches ? 100.0 * t.b / t.matches : 0.0, 100 * lo2,
                      100 * hi2);
        std::printf("%-16s %7d  %-22s %-22s %6d\n", name, t.matches, a, b, t.draws);
    }
    std::printf("\n%d matches in %.1f s with %d jobs: %.1f matches a second; %.0f s of game time in %.1f s of "
                "processor time: %.0f x real time\n",
                total.matches, wall, jobs, total.matches / wall, total.machine_ns / 1e9, total.cpu_ns / 1e9,
                total.cpu_ns ? double(total.machine_ns) / double(total.cpu_ns) : 0.0);
    uint64_t machine_cpu = total.cpu_ns > total.bot_ns ? total.cpu_ns - total.bot_ns : 0;
    std::printf("without the computer player's own time: %.0f x real time\n",
                machine_cpu ? double(total.machine_ns) / double(machine_cpu) : 0.0);
    std::printf("computer player: %llu frames looked at, %.1f us a frame (seeing and deciding for every seat taken)\n",
                (unsigned long long)total.bot_frames, total.bot_frames ? total.bot_ns / 1e3 / total.bot_frames : 0.0);
    std::printf("the computer player saw %d of the matches end otherwise than they did\n", total.misjudged);
    if (total.cut || failed)
        std::printf("%d matches ran to the time limit, %d batches ended without a result\n", total.cut, failed);
    if (soak && failed) return 1;
    return 0;
}
