// The script's digest is a point of the run, not of who runs it: at the same
// place in the script (after a wait, right after a key command, just before
// one) a live run and its replay give the same value, and so do the host and
// the joiner of a session and the replays of their recordings.
#include "tests/e2e.h"
#include "tests/session_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The places where the scripts look, each by its file name.
const char* const PLACES[] = {"after_wait", "after_key", "before_key", "after_key_up"};

// A script of lines; those marked 'k' are input (dropped for a replay), the
// rest are the same for every role, so every role waits the same waits.
std::string script(const std::vector<std::pair<char, std::string>>& lines, bool with_keys) {
    std::string s;
    for (const auto& [kind, line] : lines)
        if (kind != 'k' || with_keys) s += line + "\n";
    return s;
}

// Player 1 starts a match and fires; the digests sit around the keys.
std::vector<std::pair<char, std::string>> player_one() {
    return {{' ', "wait 40"},    {' ', "digest after_wait.txt"}, {'k', "down space"}, {' ', "digest after_key.txt"},
            {' ', "wait 1"},     {'k', "up space"},              {' ', "wait 20"},    {' ', "digest before_key.txt"},
            {'k', "down 4"},     {' ', "wait 3"},                {'k', "up 4"},       {' ', "digest after_key_up.txt"},
            {' ', "wait 5"}};
}

// The joiner's player presses at other places of the same waits.
std::vector<std::pair<char, std::string>> player_two() {
    return {{' ', "wait 40"}, {'k', "down 3"},   {' ', "digest after_wait.txt"}, {' ', "digest after_key.txt"},
            {' ', "wait 1"},  {' ', "wait 20"},  {' ', "digest before_key.txt"}, {'k', "up 3"},
            {' ', "wait 3"},  {'k', "down 2"},   {' ', "digest after_key_up.txt"}, {' ', "wait 5"}, {' ', "wait 20"}};
}

std::map<std::string, std::string> digests(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const char* p : PLACES) out[p] = read_file(dir + "/" + p + ".txt");
    return out;
}

std::map<std::string, std::string> replayed(const std::string& recording, const std::string& looks) {
    BlipSetup r;
    r.script = looks;
    r.env = {"BLIP_REPLAY=run.rec"};
    r.files = {{"run.rec", recording}};
    BlipRun run = run_blip(r);
    EXPECT_NE(run.err.find("replay matched at tick"), std::string::npos) << run.err;
    return digests(run.dir);
}

TEST(DigestE2E, TheSamePlaceInTheScriptGivesTheSameDigestLiveReplayedOnHostAndJoiner) {
    // Alone, recorded, and replayed.
    BlipSetup live;
    live.script = script(player_one(), true);
    live.env = {"BLIP_RECORD=run.rec"};
    BlipRun run = run_blip(live);
    ASSERT_EQ(run.status, 124) << run.err;
    std::map<std::string, std::string> alone = digests(run.dir);
    std::map<std::string, std::string> alone_replayed = replayed(read_file(run.dir + "/run.rec"), script(player_one(), false));

    // Two machines in a session, both recording, and both recordings replayed.
    Side host, joiner;
    ASSERT_TRUE(side_start(host, session_folder(script(player_one(), true)), {"BLIP_HOST=0", "BLIP_RECORD=h.rec"}));
    ASSERT_TRUE(side_wait_for(host, "waiting for the other player...", 10000)) << host.err;
    ASSERT_TRUE(side_start(joiner, session_folder(script(player_two(), true)),
                           {"BLIP_JOIN=127.0.0.1:" + std::to_string(side_port(host)), "BLIP_RECORD=j.rec"}));
    side_finish(host, 60000);
    side_finish(joiner, 10000);
    std::map<std::string, std::string> on_host = digests(host.dir), on_joiner = digests(joiner.dir);
    std::map<std::string, std::string> host_replayed = replayed(read_file(host.dir + "/h.rec"), script(player_one(), false));
    std::map<std::string, std::string> joiner_replayed = replayed(read_file(joiner.dir + "/j.rec"), script(player_two(), false));

    for (const char* p : PLACES) {
        SCOPED_TRACE(p);
        ASSERT_EQ(alone[p].size(), 33u) << alone[p];
        EXPECT_EQ(alone_replayed[p], alone[p]) << "alone: live and replayed";
        ASSERT_EQ(on_host[p].size(), 33u) << host.err;
        EXPECT_EQ(on_joiner[p], on_host[p]) << "the host and the joiner";
        EXPECT_EQ(host_replayed[p], on_host[p]) << "the host's recording replayed";
        EXPECT_EQ(joiner_replayed[p], on_host[p]) << "the joiner's recording replayed";
    }
    // The keys made a difference where they should: the game moved on.
    EXPECT_NE(alone["after_key_up"], alone["before_key"]);
    EXPECT_NE(on_host["after_key_up"], on_host["before_key"]);
}

}  // namespace
