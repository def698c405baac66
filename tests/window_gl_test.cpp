// Where OpenGL draws on the CPU itself (as on the test's Xvfb server), the
// window's default drawing is the game's own scaler, and the process never
// loads OpenGL: the library and the compiler a software one brings hold
// some 70 MB. Asked for the GPU's drawing, it does load it.
#include "tests/e2e.h"
#include "tests/window_x.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

class WindowOpenGL : public XServerTest, public ::testing::WithParamInterface<std::pair<const char*, bool>> {};

TEST_P(WindowOpenGL, LoadedOnlyWhenTheGpuDraws) {
    auto [drawing, loads] = GetParam();
    WindowGame g;
    std::string error;
    ASSERT_TRUE(g.start(x, std::string("drawing = ") + drawing + "\n", "", error)) << error;
    // The logo is up: the window draws.
    std::vector<uint32_t> px;
    bool drawn = false;
    for (double until = now_s() + 10; !drawn && now_s() < until; sleep_s(0.1)) {
        g.pixels(px);
        for (uint32_t p : px) drawn = drawn || p != 0;
    }
    ASSERT_TRUE(drawn);
    std::string maps = read_file("/proc/" + std::to_string(g.pid) + "/maps");
    ASSERT_FALSE(maps.empty());
    bool gl = maps.find("libGL") != std::string::npos || maps.find("libLLVM") != std::string::npos;
    EXPECT_EQ(gl, loads) << "drawing = " << drawing;
}

INSTANTIATE_TEST_SUITE_P(Drawing, WindowOpenGL,
                         ::testing::Values(std::make_pair("auto", false), std::make_pair("cpu", false),
                                           std::make_pair("gpu", true)),
                         [](const ::testing::TestParamInfo<std::pair<const char*, bool>>& i) {
                             return std::string(i.param.first);
                         });

}  // namespace
