// cmake --install into a fresh prefix, then the installed launcher plays in a
// fresh per-user folder and leaves the installed tree as it was.
#include "tests/e2e.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Three fresh folders keep the installed tree, HOME and the XDG data folder apart, so where a file
// turns up shows which setting the launcher followed. The later steps build on the earlier ones:
// the second start at the end needs the folder that the XDG_DATA_HOME case has already filled.
TEST(Install, TheLauncherPlaysInAFolderOfThePlayersOwn) {
    std::string prefix = e2e_folder(false), home = e2e_folder(false), xdg = e2e_folder(false);
    std::string log = prefix + "/install.log";
    // The shell splits on spaces, so each path stands in single quotes. Output goes to a log in
    // the prefix, which the assertion prints if the install fails.
    std::string cmd = std::string("'") + BLIP_CMAKE + "' --install '" + BLIP_BUILD_DIR + "' --prefix '" + prefix + "' > '" +
                      log + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(log);

    const char* installed[] = {
        "bin/blip", "libexec/blip/blip", "share/blip/vant.lcr", "share/blip/bpttl001.lcr", "share/blip/bpsfx.dbk",
        "share/blip/bpsfx.dbo", "share/blip/readme.txt", "share/applications/org.example.blip.desktop",
        "share/metainfo/org.example.blip.metainfo.xml", "share/man/man6/blip.6",
        "share/icons/hicolor/16x16/apps/org.example.blip.png", "share/icons/hicolor/48x48/apps/org.example.blip.png",
        "share/icons/hicolor/256x256/apps/org.example.blip.png"};
    for (const char* f : installed) EXPECT_TRUE(file_exists(prefix + "/" + f)) << f;
    std::string desktop = read_file(prefix + "/share/applications/org.example.blip.desktop");
    // The newline is part of the search: without it the host action's "Exec=blip --host" would
    // satisfy this check as well.
    EXPECT_NE(desktop.find("Exec=blip\n"), std::string::npos);
    EXPECT_NE(desktop.find("Icon=org.example.blip\n"), std::string::npos);
    // The desktop's menu offers hosting a network game beside playing.
    EXPECT_NE(desktop.find("Actions=host;\n"), std::string::npos);
    EXPECT_NE(desktop.find("[Desktop Action host]\nName=Host a network game\nExec=blip --host\n"), std::string::npos);
    // A PNG file starts with a byte that is not text, followed by the letters PNG, so the
    // comparison begins at offset 1.
    EXPECT_EQ(read_file(prefix + "/share/icons/hicolor/256x256/apps/org.example.blip.png").substr(1, 3), "PNG");

    std::string script = prefix + "/script.txt";
    // The screenshot has a relative name on purpose: finding shot.png in c.folder shows which
    // folder the game was running in.
    write_file(script, "wait 120\nscreenshot shot.png\n");
    struct Case {
        std::string xdg_setting, folder;
    } cases[] = {
        {"", home + "/.local/share/blip"},         // XDG_DATA_HOME unset: the default under HOME
        {"XDG_DATA_HOME=" + xdg, xdg + "/blip"},
        {"XDG_DATA_HOME=relative/path", home + "/.local/share/blip"},  // not absolute: passed over
    };
    for (const Case& c : cases) {
        BlipSetup s;
        s.data = false;
        s.program = "/usr/bin/env";
        // env reads its options first, then NAME=value settings, and takes the first argument
        // without an equals sign as the command. The launcher's path must therefore come last.
        // Removing XDG_DATA_HOME first keeps the tester's own setting out of the unset case.
        s.args = {"-u", "XDG_DATA_HOME", "HOME=" + home};
        // An empty argument must not be passed on: env would take it for the command to run.
        if (!c.xdg_setting.empty()) s.args.push_back(c.xdg_setting);
        s.args.push_back(prefix + "/bin/blip");
        s.env = {"BLIP_SCRIPT=" + script};
        BlipRun r = run_blip(s);
        EXPECT_EQ(r.status, 124) << c.xdg_setting << ": " << r.err;  // the script ran out: the machine powers off
        for (const char* f : {"vant.lcr", "bpttl001.lcr", "bpsfx.dbk", "readme.txt", "blip.cfg", "shot.png"})
            EXPECT_TRUE(file_exists(c.folder + "/" + f)) << c.xdg_setting << ": " << f;
    }
    // A second start keeps the player's files.
    write_file(xdg + "/blip/blip.cfg", "GRAVITY=55 ; mine\n");
    // The two files are expected to fare differently: the setting in blip.cfg has to survive the
    // second start, while this stale readme.txt has to be replaced by the installed one.
    write_file(xdg + "/blip/readme.txt", "stale");
    BlipSetup again;
    again.data = false;
    again.program = "/usr/bin/env";
    again.args = {"HOME=" + home, "XDG_DATA_HOME=" + xdg, prefix + "/bin/blip"};
    again.env = {"BLIP_SCRIPT=" + script};
    EXPECT_EQ(run_blip(again).status, 124);
    // Only the setting is looked for, not the whole text, so the test still passes if the rest of
    // blip.cfg is rewritten during the run.
    EXPECT_NE(read_file(xdg + "/blip/blip.cfg").find("GRAVITY=55"), std::string::npos);
    EXPECT_EQ(read_file(xdg + "/blip/readme.txt"), read_file(prefix + "/share/blip/readme.txt"));
    // Nothing was written beside the installed data.
    EXPECT_FALSE(file_exists(prefix + "/share/blip/blip.cfg"));
    EXPECT_FALSE(file_exists(prefix + "/share/blip/config.ini"));
    EXPECT_FALSE(file_exists(prefix + "/share/blip/shot.png"));
}

// The launcher as players meet it: started through links, with options, in a
// folder where someone left links, a folder or a FIFO at the data files'
// names. Each case is a shell line run in a fresh HOME (PREFIX: the install).
struct LaunchCase {
    const char* name;
    // Runs under /bin/sh with the fresh HOME as its working folder. PREFIX and S (the path of the
    // input script) come from the environment, so they are quoted in the line against spaces.
    const char* shell;
    int status;
    const char* message;            // on standard error (or output), when set
    // A plain function pointer, so the lambdas in the table cannot capture anything: all they know
    // of the run is the two paths.
    bool (*check)(const std::string& home, const std::string& prefix);  // what is left, when set
};

// Installs on the first call and hands the same tree to later callers in this process, so a case
// must not alter the installed files.
const std::string& installed_prefix() {
    static std::string prefix;
    if (prefix.empty()) {
        prefix = e2e_folder(false);
        std::string cmd = std::string("'") + BLIP_CMAKE + "' --install '" + BLIP_BUILD_DIR + "' --prefix '" + prefix +
                          "' > /dev/null 2>&1";
        // A failed install leaves a name that is not empty, so later calls do not try again. The
        // caller's check for bin/blip then reports it.
        if (std::system(cmd.c_str()) != 0) prefix = "/no/install";
    }
    return prefix;
}

std::string play(const std::string& home) { return home + "/.local/share/blip"; }

// lstat looks at the name itself, so a link does not pass on the mode of what it points to. The
// mask keeps the set-id and sticky bits too: a folder with mode 02700 does not count as 0700.
bool mode_is(const std::string& path, unsigned mode) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == mode;
}

// The type is tested before the contents. A link to a file with the right text is refused, and a
// FIFO is never opened, which could block the test.
bool regular_copy(const std::string& home, const std::string& prefix, const char* name) {
    struct stat st;
    return lstat((play(home) + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           read_file(play(home) + "/" + name) == read_file(prefix + "/share/blip/" + name);
}

// Status 124 means the script ran to its end, so the game did start. In the relative link case
// a/two points to b/one, which has to be looked up from a, the folder holding the link, and that
// leads on to the installed launcher. Looking it up from any other folder would miss it.
const LaunchCase LAUNCH_CASES[] = {
    {"through a link in another folder", "mkdir bin && ln -s \"$PREFIX/bin/blip\" bin/blip && bin/blip --script \"$S\"", 124,
     nullptr, [](const std::string& h, const std::string& p) { return regular_copy(h, p, "vant.lcr"); }},
    {"through a relative link to a link", "mkdir -p a/b && ln -s \"$PREFIX/bin/blip\" a/b/one && ln -s b/one a/two && cd a && ./two --script \"$S\"",
     124, nullptr, [](const std::string& h, const std::string& p) { return regular_copy(h, p, "readme.txt"); }},
    {"folders it makes are the player's alone", "umask 022 && \"$PREFIX/bin/blip\" --script \"$S\"", 124, nullptr,
     [](const std::string& h, const std::string&) {
         // Under the case's umask of 022 an ordinary mkdir would give 0755, so 0700 here shows
         // that the mode was chosen deliberately.
         return mode_is(h + "/.local", 0700) && mode_is(h + "/.local/share", 0700) && mode_is(play(h), 0700);
     }},
    {"a link at readme.txt is replaced, never written through",
     "echo mine > notes.txt && mkdir -p .local/share/blip && ln -s \"$HOME/notes.txt\" .local/share/blip/readme.txt && "
     "\"$PREFIX/bin/blip\" --script \"$S\"",
     124, nullptr,
     [](const std::string& h, const std::string& p) { return read_file(h + "/notes.txt") == "mine\n" && regular_copy(h, p, "readme.txt"); }},
    {"a dangling link at vant.lcr",
     "mkdir -p .local/share/blip && ln -s \"$HOME/none\" .local/share/blip/vant.lcr && \"$PREFIX/bin/blip\" --script \"$S\"",
     124, nullptr,
     [](const std::string& h, const std::string& p) { return !file_exists(h + "/none") && regular_copy(h, p, "vant.lcr"); }},
    {"a folder named like a data file",
     "mkdir -p .local/share/blip/bpsfx.dbk && \"$PREFIX/bin/blip\" --script \"$S\"", 1,
     "bpsfx.dbk is a folder where the game's bpsfx.dbk belongs: move it away",
     [](const std::string& h, const std::string&) {
         struct stat st;
         return lstat((play(h) + "/bpsfx.dbk").c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !file_exists(play(h) + "/blip.cfg");
     }},
    {"a FIFO named like a data file", "mkdir -p .local/share/blip && mkfifo .local/share/blip/readme.txt && \"$PREFIX/bin/blip\" --script \"$S\"",
     1, "readme.txt is not a regular file where the game's readme.txt belongs", nullptr},
    {"the game missing beside it", "mkdir bin && cp \"$PREFIX/bin/blip\" bin/ && bin/blip --script \"$S\"", 1,
     "the game is not at", [](const std::string& h, const std::string&) { return !file_exists(h + "/.local"); }},
    {"--help names every option", "\"$PREFIX/bin/blip\" --help", 0,
     "--host [PORT]", [](const std::string& h, const std::string&) { return !file_exists(h + "/.local"); }},
    {"an unknown option", "\"$PREFIX/bin/blip\" --fast", 2, "blip: unknown option '--fast'", nullptr},
    {"an option reaches the game", "\"$PREFIX/bin/blip\" --script \"$S\" --mem 99999", 2,
     "BLIP_MEM: expected a number from 0 to 608, got '99999'", nullptr},
    {"--host takes no port when an option follows", "\"$PREFIX/bin/blip\" --host --join=there:5000", 2,
     "BLIP_HOST and BLIP_JOIN", nullptr},
    {"a recording named from where the launcher was started", "mkdir here && cd here && \"$PREFIX/bin/blip\" --script \"$S\" --record run.rec",
     124, nullptr, [](const std::string& h, const std::string&) { return read_file(h + "/here/run.rec").substr(0, 4) == "BLIP"; }},
};

TEST(Install, TheLauncherAsPlayersMeetIt) {
    const std::string& prefix = installed_prefix();
    ASSERT_TRUE(file_exists(prefix + "/bin/blip"));
    std::string script = prefix + "/script.txt";
    write_file(script, "wait 40\n");
    for (const LaunchCase& c : LAUNCH_CASES) {
        SCOPED_TRACE(c.name);
        std::string home = e2e_folder(false);
        BlipSetup s;
        s.data = false;
        s.program = "/usr/bin/env";
        // BLIP_SCRIPT is removed as well, so a script can reach the game only through the --script
        // option in the case's line. The cd comes first so that relative names in that line land
        // in the fresh HOME.
        s.args = {"-u", "XDG_DATA_HOME", "-u", "BLIP_SCRIPT", "HOME=" + home, "PREFIX=" + prefix, "S=" + script,
                  "/bin/sh", "-c", "cd \"$HOME\" && " + std::string(c.shell)};
        BlipRun r = run_blip(s);
        EXPECT_EQ(r.status, c.status) << r.err << r.out;
        // Both streams are joined because the help text and the refusals need not come out on the
        // same one.
        if (c.message) {
            EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << r.err << r.out;
        }
        if (c.check) {
            EXPECT_TRUE(c.check(home, prefix)) << r.err;
        }
    }
}

// The output of a shell command (standard error too).
std::string shell_output(const std::string& cmd) {
    // The redirection is added at the end of cmd, so in a list of commands it would cover only the
    // last: pass a single command. The result is also empty when popen fails, and the exit status
    // is dropped.
    std::string out;
    if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The manual: clean for mandoc's checker, naming every option the launcher
// takes, the settings they stand for, the keys of a match, and nothing that
// is not installed.
TEST(Install, TheManualNamesEveryOptionAndSetting) {
    std::string page = std::string(BLIP_SOURCE_DIR) + "/dist/blip.6";
    // Without mandoc neither the checker nor the rendered page is available, so the whole test is
    // skipped rather than failed.
    if (std::system("command -v mandoc > /dev/null 2>&1") != 0) GTEST_SKIP() << "mandoc is not installed";
    EXPECT_EQ(shell_output("mandoc -Tlint -Wstyle '" + page + "'"), "");
    std::string shown;
    for (char c : shell_output("mandoc -Tascii '" + page + "'")) {
        // A bold A arrives as A, backspace, A, and an underlined one as underscore, backspace, A.
        // Dropping the character before each backspace leaves a single A both times, so option
        // names can be found as plain text.
        if (c == '\b') {
            if (!shown.empty()) shown.pop_back();  // overstrike: bold and underlined letters
        } else {
            shown += c;
        }
    }
    const std::string& prefix = installed_prefix();
    std::string help = shell_output("HOME=/nonexistent '" + prefix + "/bin/blip' --help");
    int options = 0;
    // An option counts when it opens a line after two spaces. For "--host [PORT]" the name starts
    // at at + 3, past the newline and the spaces, and ends at the next space or newline, giving
    // "--host".
    for (size_t at = help.find("\n  --"); at != std::string::npos; at = help.find("\n  --", at + 1)) {
        std::string option = help.substr(at + 3, help.find_first_of(" \n", at + 3) - at - 3);
        EXPECT_NE(shown.find(option), std::string::npos) << option;
        ++options;
    }
    // If the help came out empty or in another layout, the loop above would check nothing and
    // pass. This lower bound makes that fail.
    EXPECT_GE(options, 12) << help;
    for (const char* s : {"BLIP_HOST", "BLIP_JOIN", "BLIP_RECORD", "BLIP_REPLAY", "BLIP_SCRIPT", "BLIP_MEM", "BLIP_SB",
                          "F10", "Print Screen", "pause"})
        EXPECT_NE(shown.find(s), std::string::npos) << s;
    EXPECT_EQ(shown.find("README"), std::string::npos) << "README.md is not installed";
}

}  // namespace
