// The catalogue of bad input (tests/bad_input.txt) run end to end: each case
// sets up the game's folder, environment and script as it says, runs the
// game headless and checks the status, the output and the files left.
#include "tests/e2e.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Turns a text catalogue into one parameterised test per case. load() reads it line by line: a
// case line opens a Case that starts from the stock game files, and take() applies the lines below
// it to that newest Case, so edits to the same file build on one another in the order written. The
// test hands the finished Case to run_blip() and compares the result. Tests know their case only
// by its index in the list that catalogue() keeps.
struct Case {
    std::string name;
    int line = 0;
    std::map<std::string, std::string> files;  // the folder's files, by name
    std::vector<std::string> env, args, script;
    // -1 marks a case without a status line; the test stops on it before running the game.
    int status = -1;
    std::vector<std::string> out, err;
    std::vector<std::pair<std::string, std::string>> has;
    std::vector<std::string> same;
    std::vector<std::pair<std::string, size_t>> sizes;
    std::string error;  // what was wrong with the case itself
};

// Any escaped character outside the known set stands for itself: a doubled backslash gives one,
// and \x without two hex digits gives a plain x.
std::string unescape(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept; the test also keeps the
        // read of the next character in range.
        if (s[i] != '\\' || i + 1 == s.size()) {
            r += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'n') r += '\n';
        else if (c == 'r') r += '\r';
        else if (c == 't') r += '\t';
        else if (c == 'f') r += '\f';
        else if (c == 'x' && i + 2 < s.size() && std::isxdigit(uint8_t(s[i + 1])) && std::isxdigit(uint8_t(s[i + 2]))) {
            // For \x41 the substring "41" becomes 65, the letter A. The two digits are skipped
            // here and the loop's own step moves on from there.
            r += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else r += c;
    }
    return r;
}

std::map<std::string, std::string> game_files() {
    std::map<std::string, std::string> files;
    for (const char* name : {"vant.lcr", "bpttl001.lcr", "bpsfx.dbk", "bpsfx.dbo", "readme.txt"})
        files[name] = read_file(std::string(BLIP_GAME_DIR) + "/" + name);
    return files;
}

// The word after the command and the rest of the line after it.
std::pair<std::string, std::string> split(const std::string& rest) {
    // Only the first space divides, so later spaces stay in the second part. With no space that
    // part is empty, and a command that needs a number there throws.
    size_t sp = rest.find(' ');
    if (sp == std::string::npos) return {rest, ""};
    return {rest.substr(0, sp), rest.substr(sp + 1)};
}

// One line of a case; an unknown command leaves "?" as the error.
void take(Case& c, const std::string& cmd, const std::string& rest, const std::string& word, const std::string& tail) {
    // Indexing the map creates a missing name, so file can add to the stock set. Truncate can also
    // lengthen: resize fills up with zero bytes.
    if (cmd == "file") c.files[word] = unescape(tail);
    else if (cmd == "remove") c.files.erase(word);
    else if (cmd == "truncate") c.files[word].resize(std::stoul(tail));
    else if (cmd == "repeat") {
        // "ab" repeated 3 times gives "ababab"; 0 times leaves an empty file, not a missing one.
        std::string once = c.files[word], all;
        for (unsigned long n = std::stoul(tail); n > 0; --n) all += once;
        c.files[word] = all;
    }
    else if (cmd == "patch") {
        // The offset is decimal and the bytes are hex: "4 ff 00" puts 0xFF at offset 4 and 0x00 at
        // offset 5.
        std::istringstream in(tail);
        size_t at = 0;
        in >> at;
        std::string& f = c.files[word];
        for (std::string b; in >> b; ++at) {
            // A patch never makes the file longer; a byte outside it becomes the case's error.
            if (at >= f.size()) c.error = "patch past the end of " + word;
            else f[at] = char(std::stoi(b, nullptr, 16));
        }
    } else if (cmd == "env") c.env.push_back(unescape(rest));
    else if (cmd == "arg") c.args.push_back(unescape(rest));
    else if (cmd == "script") c.script.push_back(unescape(rest));
    else if (cmd == "status") c.status = std::stoi(rest);
    else if (cmd == "out") c.out.push_back(unescape(rest));
    else if (cmd == "err") c.err.push_back(unescape(rest));
    else if (cmd == "has") c.has.push_back({word, unescape(tail)});
    else if (cmd == "same") c.same.push_back(word);
    else if (cmd == "size") c.sizes.push_back({word, std::stoul(tail)});
    else c.error = "?";
}

std::vector<Case> load() {
    std::vector<Case> cases;
    std::ifstream in(std::string(BLIP_SOURCE_DIR) + "/tests/bad_input.txt");
    const std::map<std::string, std::string> data = game_files();
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        // Counted before blank lines and remarks are skipped, so the numbers in messages match the
        // text file.
        ++line;
        size_t start = raw.find_first_not_of(' ');
        if (start == std::string::npos || raw[start] == '#') continue;
        auto [cmd, rest] = split(raw.substr(start));
        if (cmd == "case") {
            cases.push_back(Case{});
            cases.back().name = rest;
            cases.back().line = line;
            // A copy for each case, so what one case removes or patches is whole again in the
            // next.
            cases.back().files = data;
            continue;
        }
        if (cases.empty()) continue;
        Case& c = cases.back();
        auto [word, tail] = split(rest);
        // std::stoi and std::stoul throw on text that is no number or is out of range. Caught
        // here, that spoils one case and the rest still load.
        try {
            take(c, cmd, rest, word, tail);
        } catch (const std::exception&) {
            c.error = "a number that is not one, line " + std::to_string(line);
        }
        // take() knows neither the line number nor the raw text, so its "?" is replaced here by
        // the full message.
        if (!c.error.empty() && c.error.back() == '?') c.error = "unknown line " + std::to_string(line) + ": " + raw;
    }
    return cases;
}


// Loaded on the first call and shared afterwards, so an index means the same case when tests are
// listed, named and run.
const std::vector<Case>& catalogue() {
    static const std::vector<Case> cases = load();
    return cases;
}

class BadInput : public ::testing::TestWithParam<size_t> {};

TEST_P(BadInput, GetsItsFallbackOrItsStop) {
    const Case& c = catalogue()[GetParam()];
    SCOPED_TRACE("tests/bad_input.txt:" + std::to_string(c.line) + ": " + c.name);
    ASSERT_EQ(c.error, "");
    ASSERT_NE(c.status, -1) << "every case says how the game ends";
    BlipSetup setup;
    setup.data = false;
    setup.files.assign(c.files.begin(), c.files.end());
    setup.env = c.env;
    setup.args = c.args;
    for (const std::string& l : c.script) setup.script += l + "\n";
    // A case without script lines still gets a run of 150 ticks.
    if (c.script.empty()) setup.script = "wait 150\n";
    BlipRun r = run_blip(setup);
    EXPECT_EQ(r.status, c.status) << "out: " << r.out << "\nerr: " << r.err;
    // Each text may stand anywhere in the output, in any order. EXPECT lets the remaining checks
    // report too.
    for (const std::string& t : c.out) EXPECT_NE(r.out.find(t), std::string::npos) << "out lacks: " << t << "\nout: " << r.out;
    for (const std::string& t : c.err) EXPECT_NE(r.err.find(t), std::string::npos) << "err lacks: " << t << "\nerr: " << r.err;
    for (const auto& [name, t] : c.has)
        EXPECT_NE(read_file(r.dir + "/" + name).find(t), std::string::npos) << name << " lacks: " << t;
    // The comparison is with the file as the case set it up, patches included, not with the stock
    // file. at() throws for a name the case does not hold.
    for (const std::string& name : c.same) EXPECT_EQ(read_file(r.dir + "/" + name), c.files.at(name)) << name;
    for (const auto& [name, n] : c.sizes) EXPECT_EQ(read_file(r.dir + "/" + name).size(), n) << name;
}

// Test names must be unique and take only letters, digits and underscores. The index at the end
// separates cases whose names come out alike: "no file" at index 3 becomes no_file_3.
std::string case_name(const ::testing::TestParamInfo<size_t>& info) {
    std::string n;
    for (char ch : catalogue()[info.param].name) n += std::isalnum(uint8_t(ch)) ? ch : '_';
    return n + "_" + std::to_string(info.param);
}

std::vector<size_t> indexes() {
    std::vector<size_t> v(catalogue().size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = i;
    return v;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, BadInput, ::testing::ValuesIn(indexes()), case_name);

// An unreadable catalogue loads as an empty list, with no case left to fail; this minimum catches
// that.
TEST(BadInputCatalogue, HoldsTheCases) { EXPECT_GE(catalogue().size(), 40u); }

}  // namespace
