// The window host (SDL2). Placeholder until the window host lands: real time,
// no window.
#include "platform/hosts.h"

#include <chrono>
#include <thread>

namespace {

class WindowHost : public Host {
public:
    WindowHost() : start_(std::chrono::steady_clock::now()) {}
    uint64_t now_ns() override {
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count());
    }
    void charge(uint64_t ns, bool idle) override {
        debt_ += ns;
        if (idle && debt_ > 1000000) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(debt_));
            debt_ = 0;
        }
    }
    void poll() override {}

private:
    std::chrono::steady_clock::time_point start_;
    uint64_t debt_ = 0;
};

}  // namespace

Host* window_host_create(const MachineConfig&) { return new WindowHost; }
