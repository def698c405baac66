// The window while a session's host waits for the other player: it opens
// at once and shows what a player starting the game from the desktop
// menu has no terminal for, the lines the other player joins with and the
// state; Esc or a close gives up (status 2, as a session refused before
// its start). Drawn with the VGA's own 8 x 16 font as
// an 80 x 25 text screen, shown at 4:3 like one.
#include "platform/devices/vga.h"
#include "platform/hosts/hosts.h"
#include "platform/hosts/window/window.h"
#include "platform/hosts/window/window_present.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int COLUMNS = 80, ROWS = 25, CELL_W = 8, CELL_H = 16;
constexpr uint32_t GREY = 0xAAAAAA, WHITE = 0xFFFFFF, YELLOW = 0xFFFF55;

bool opened, failed;

struct Line {
    std::string text;
    uint32_t colour;
};

void draw(const std::vector<Line>& lines) {
    std::vector<uint32_t> px(size_t(COLUMNS * CELL_W) * size_t(ROWS * CELL_H), 0);
    for (size_t row = 0; row < lines.size() && row < size_t(ROWS); ++row) {
        const std::string& t = lines[row].text;
        for (size_t col = 0; col < t.size() && col < size_t(COLUMNS); ++col) {
            const uint8_t* glyph = vga_font_8x16[static_cast<unsigned char>(t[col])];
            for (int y = 0; y < CELL_H; ++y)
                for (int x = 0; x < CELL_W; ++x)
                    if (glyph[y] & (0x80 >> x))
                        px[(row * CELL_H + size_t(y)) * size_t(COLUMNS * CELL_W) + col * CELL_W + size_t(x)] =
                            lines[row].colour;
        }
    }
    present_picture(px.data(), COLUMNS * CELL_W, ROWS * CELL_H, {0, 0, COLUMNS * CELL_W, ROWS * CELL_H},
                    PresentClock::now());
}

std::vector<Line> screen(const std::string& joins) {
    std::vector<std::string> ways;
    for (size_t at = 0; at < joins.size();) {
        size_t end = joins.find('\n', at);
        if (end == std::string::npos) end = joins.size();
        size_t from = joins.find_first_not_of(' ', at);
        if (from < end) ways.push_back(joins.substr(from, end - from));
        at = end + 1;
    }
    std::vector<Line> lines = {{"", GREY}, {"  BLIP - hosting a game", WHITE}, {"", GREY},
                               {ways.size() == 1 ? "  The other player joins with" : "  The other player joins with one of",
                                GREY}};
    for (const std::string& w : ways) lines.push_back({"    " + w, YELLOW});
    lines.push_back({"", GREY});
    lines.push_back({"  (with the launcher: blip --join and the address after BLIP_JOIN=)", GREY});
    lines.push_back({"", GREY});
    lines.push_back({"  Waiting for the other player...", WHITE});
    lines.push_back({"", GREY});
    lines.push_back({"  Esc gives up.", GREY});
    return lines;
}

// The window goes when the process ends before the game started (a session
// that failed after the wait): its presenter thread must not outlive main.
void close_at_exit() {
    if (!opened || window_closed) return;
    bool video_up = window_video_close();
    if (video_up) SDL_Quit();
}

}  // namespace

bool window_host_waiting(const std::string& joins) {
    if (failed) return true;
    if (!opened) {
        if (window_video_open_bare()) {
            // No display: the terminal says it all.
            if (window_video_close()) SDL_Quit();
            failed = true;
            return true;
        }
        opened = true;
        std::atexit(close_at_exit);
        window_video_title("BLIP - waiting for the other player");
        draw(screen(joins));
    }
    SDL_Event e;
    bool give_up = false;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
            give_up = true;
        if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) give_up = true;
        if (e.type == SDL_WINDOWEVENT &&
            (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            window_video_dirty();
    }
    if (!give_up) return true;
    // The process ends here, as the machine's own end does (_Exit): the
    // window's libraries keep allocations of their own to the end, which a
    // normal exit would have the sanitizer builds report.
    if (window_video_close()) SDL_Quit();
    std::fflush(stdout);
    std::fprintf(stderr, "blip: session: the player gave up waiting for the other player\n");
    std::fflush(stderr);
    std::_Exit(2);
}
