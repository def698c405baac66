// For unit tests of screens that wait for keys: key presses (and looks at the
// screen) delivered one per BIOS tick on the machine's clock while the code
// under test runs its own key loop.
#pragma once

#include "platform/devices/kbc.h"
#include "platform/core/machine.h"
#include "platform/pc.h"

#include <cstring>
#include <deque>
#include <functional>
#include <string>

struct FeedKey {
    uint8_t scan;
    bool e0 = false;    // a grey key
    bool ctrl = false;  // with Ctrl held
};

constexpr FeedKey FK_ESC{0x01}, FK_ENTER{0x1C}, FK_SPACE{0x39}, FK_P{0x19}, FK_F1{0x3B}, FK_F10{0x44}, FK_A{0x1E};
constexpr FeedKey FK_UP{0x48, true}, FK_DOWN{0x50, true}, FK_LEFT{0x4B, true}, FK_RIGHT{0x4D, true};
constexpr FeedKey FK_HOME{0x47, true}, FK_END{0x4F, true}, FK_PGUP{0x49, true}, FK_PGDN{0x51, true};
constexpr FeedKey FK_CTRL_LEFT{0x4B, true, true}, FK_CTRL_RIGHT{0x4D, true, true};

class KeyFeed {
public:
    // Starts delivering at the next tick; call before the code under test.
    void start() { event = clock_schedule(clock_now_ns() + ns_per_ticks(1), fire, this); }
    ~KeyFeed() {
        if (event) clock_cancel(event);
    }
    KeyFeed& key(FeedKey k) {
        steps.push_back([k] {
            if (k.ctrl) kbc_key(0x1D, false, true);
            kbc_key(k.scan, k.e0, true);
            kbc_key(k.scan, k.e0, false);
            if (k.ctrl) kbc_key(0x1D, false, false);
        });
        return *this;
    }
    KeyFeed& keys(std::initializer_list<FeedKey> ks) {
        for (FeedKey k : ks) key(k);
        return *this;
    }
    // The 80 x 25 colour text cells (character, attribute) at this point.
    KeyFeed& look(std::string& cells) {
        steps.push_back([&cells] { cells.assign(reinterpret_cast<const char*>(mem_ptr(0xB800, 0)), 4000); });
        return *this;
    }
    KeyFeed& then(std::function<void()> fn) {
        steps.push_back(std::move(fn));
        return *this;
    }
    bool done() const { return steps.empty(); }

private:
    static void fire(void* ctx) {
        auto* self = static_cast<KeyFeed*>(ctx);
        self->event = 0;
        if (self->steps.empty()) return;
        auto step = std::move(self->steps.front());
        self->steps.pop_front();
        step();
        if (!self->steps.empty()) self->start();
    }
    std::deque<std::function<void()>> steps;
    uint32_t event = 0;
};

// The text of a row (1-based) of saved cells, and one cell's attribute.
inline std::string cells_row(const std::string& cells, int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += cells[size_t(((row - 1) * 80 + c) * 2)];
    return s;
}
inline int cells_attr(const std::string& cells, int col, int row) {
    return uint8_t(cells[size_t(((row - 1) * 80 + col - 1) * 2 + 1)]);
}
