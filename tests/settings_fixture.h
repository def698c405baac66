// For the blip.cfg and config.ini tests: a fresh working folder for unit
// tests, a child process that cannot write where a player could not, and the
// game's data files for headless runs.
#pragma once

#include "tests/e2e.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A new folder that becomes the working directory for the test's lifetime.
class WorkFolder {
public:
    WorkFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/blip-files-XXXXXX";
        std::vector<char> t(templ.begin(), templ.end());
        t.push_back(0);
        if (mkdtemp(t.data())) path = t.data();
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) old = cwd;
        chmod(path.c_str(), 0777);  // an unprivileged child may write here until a test says otherwise
        if (chdir(path.c_str()) != 0) path.clear();
    }
    ~WorkFolder() {
        if (!old.empty() && chdir(old.c_str()) != 0) return;
        std::error_code ec;
        chmod(path.c_str(), 0777);
        std::filesystem::remove_all(path, ec);
    }
    // The names in the folder.
    std::set<std::string> names() const { return folder_names(path); }
    std::string path, old;
};

// Runs fn in a child process as a user without special rights (root drops to
// nobody, who cannot write into a read-only folder or file) and returns the
// child's exit status: fn's result, or -1 when it did not end normally.
inline int run_unprivileged(const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(97);
        _exit(fn());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether dir holds a new file of a replacement that never reached its
// place ("blip.cfg.blip-" and six letters or digits, and the like).
inline bool has_unfinished_file(const std::string& dir) {
    for (const std::string& name : folder_names(dir))
        if (name.find(".blip-") != std::string::npos) return true;
    return false;
}

// Runs fn in a child process that cannot make a file longer than limit
// bytes, as on a disk that fills up: a write past it fails (EFBIG, the
// signal ignored). Returns the child's exit status, -1 when it did not end
// normally.
inline int run_on_full_disk(rlim_t limit, const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(96);
        _exit(fn());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A 320 x 200 picture stored as uncompressed rows (no "LCR" signature): a
// header, a grey palette, then the pixels row after row.
inline std::string stand_in_picture() {
    std::string p(10, 0);
    p[4] = char(320 & 0xFF), p[5] = char(320 >> 8), p[6] = char(200);
    for (int i = 0; i < 768; ++i) p += char((i / 3) >> 2);
    for (int i = 0; i < 64000; ++i) p += char((i % 320 + i / 320) & 0xFF);
    return p;
}

// A headless run of the game with its data files; a stand-in logo and title
// picture where the build has not made the real ones.
inline BlipSetup game_run(const std::string& script) {
    BlipSetup s;
    s.script = script;
    for (const char* name : {"vant.lcr", "bpttl001.lcr"})
        if (!file_exists(std::string(BLIP_GAME_DIR) + "/" + name)) s.files.push_back({name, stand_in_picture()});
    return s;
}

// From the title screen: ESC, then Y should a question come up (otherwise the
// exit screen drops it), then a key to leave the exit screen.
inline const char* QUIT_FROM_TITLE = "wait 250\npress esc\nwait 10\npress y\nwait 20\npress space\nwait 20\n";
