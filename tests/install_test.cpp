// cmake --install into a fresh prefix, then the installed launcher plays in a
// fresh per-user folder and leaves the installed tree as it was.
#include "tests/e2e.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Installs the build into an empty prefix through a shell, checks what the install left there,
// then starts the installed launcher in several environments. Each start goes through env, which
// fixes HOME and XDG_DATA_HOME, and a script makes the program take a screenshot and run to its
// end. The checks then look for the player's files in the folder those variables select. The order
// matters: the last start reuses the folder that the second case filled, and the closing checks on
// the installed tree cover all the starts before them.
TEST(Install, TheLauncherPlaysInAFolderOfThePlayersOwn) {
    std::string prefix = e2e_folder(false), home = e2e_folder(false), xdg = e2e_folder(false);
    std::string log = prefix + "/install.log";
    // The single quotes keep a path with spaces in one piece for the shell. The log takes both
    // output streams, so a failed install can print its own messages.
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
    EXPECT_NE(desktop.find("Exec=blip\n"), std::string::npos);
    EXPECT_NE(desktop.find("Icon=org.example.blip\n"), std::string::npos);
    // A PNG starts with the byte 89h, so its letters stand at offsets 1 to 3.
    EXPECT_EQ(read_file(prefix + "/share/icons/hicolor/256x256/apps/org.example.blip.png").substr(1, 3), "PNG");

    std::string script = prefix + "/script.txt";
    write_file(script, "wait 120\nscreenshot shot.png\n");
    struct Case {
        // xdg_setting is a whole NAME=VALUE argument for env, and empty means that none is passed.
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
        // env removes an inherited XDG_DATA_HOME first and applies the assignments after it, so a
        // case that sets the variable still gets its value.
        s.args = {"-u", "XDG_DATA_HOME", "HOME=" + home};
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
    // Unlike blip.cfg, this file must not survive: the start has to bring back the installed text.
    write_file(xdg + "/blip/readme.txt", "stale");
    BlipSetup again;
    again.data = false;
    again.program = "/usr/bin/env";
    again.args = {"HOME=" + home, "XDG_DATA_HOME=" + xdg, prefix + "/bin/blip"};
    again.env = {"BLIP_SCRIPT=" + script};
    EXPECT_EQ(run_blip(again).status, 124);
    EXPECT_NE(read_file(xdg + "/blip/blip.cfg").find("GRAVITY=55"), std::string::npos);
    EXPECT_EQ(read_file(xdg + "/blip/readme.txt"), read_file(prefix + "/share/blip/readme.txt"));
    // Nothing was written beside the installed data.
    EXPECT_FALSE(file_exists(prefix + "/share/blip/blip.cfg"));
    EXPECT_FALSE(file_exists(prefix + "/share/blip/config.ini"));
    EXPECT_FALSE(file_exists(prefix + "/share/blip/shot.png"));
}

}  // namespace
