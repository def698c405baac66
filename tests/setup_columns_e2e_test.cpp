// The setup screen's list as a player sees it from the title (F2): every
// label, every value at its own column, the current values lit.
#include "tests/e2e.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Value {
    int column;
    std::string text;
};

struct Row {
    int row;
    const char* label;
    std::vector<Value> values;
    int lit;  // index into values of the current setting (defaults)
};

std::vector<Value> numbers(int last) {
    std::vector<Value> v;
    for (int n = 0; n <= last; ++n) v.push_back({30 + 3 * n, (n < 10 ? " " : "") + std::to_string(n)});
    return v;
}

TEST(SetupColumns, EveryValueStandsAtItsColumnAndTheCurrentOnesAreLit) {
    // The defaults: 640x480, Asteroids and Pitchfork, sun present, GRAVITY 20
    // (Wimpy), attracting, SHOTWARP 10, bouncing edges, 3 flares.
    const std::vector<Row> rows = {
        {5, "      Video Resolution:", {{30, "320x200x16"}, {43, "640x480x16"}, {56, "800x600x16"}}, 1},
        {6, "      Player #1 Ship Type:", {{30, "Asteroids"}, {41, "Pitchfork"}}, 0},
        {7, "      Player #2 Ship Type:", {{30, "Asteroids"}, {41, "Pitchfork"}}, 1},
        {10, "      Sun Status:", {{30, "Absent"}, {39, "Present"}}, 1},
        {11, "      Gravity:", {{30, "None"}, {39, "Wimpy"}, {48, "Strong"}, {57, "Black Hole"}}, 1},
        {12, "      Gravity Sign:", {{30, "Negative"}, {39, "Neutral"}, {48, "Positive"}}, 2},
        {13, "      Shot Gravity Factor:", numbers(10), 10},
        {14, "      Edge Action:", {{30, "Wrap"}, {38, "Bounce"}, {46, "Stop"}, {54, "Graze"}}, 1},
        {15, "      Solar Flares (Shots):", numbers(5), 3},
    };
    BlipRun r = run_blip({.script = "wait 200\npress f2\nwait 10\ntextshot setup.txt\n"});
    EXPECT_EQ(r.status, 124) << r.out << r.err;
    std::string shot = read_file(r.dir + "/setup.txt");
    std::vector<std::string> lines = textshot_lines(shot);
    ASSERT_EQ(lines.size(), 25u);
    for (const Row& row : rows) {
        std::string want = std::string(row.label) + std::string(80, ' ');
        want.resize(80);
        if (row.row == 5) want.replace(0, 4, "--->");  // the marker on the first item
        for (const Value& v : row.values) want.replace(size_t(v.column - 1), v.text.size(), v.text);
        EXPECT_EQ(lines[size_t(row.row - 1)], want) << "row " << row.row;
        for (size_t i = 0; i < row.values.size(); ++i) {
            const Value& v = row.values[i];
            int attr = int(i) == row.lit ? 31 : 11;
            for (int c = v.column; c < v.column + int(v.text.size()); ++c)
                EXPECT_EQ(textshot_attr(shot, c, row.row), attr) << "row " << row.row << " \"" << v.text << "\" column " << c;
        }
    }
}

}  // namespace
