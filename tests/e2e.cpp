/*
 * Runs the blip program as a child process for end-to-end tests and collects what it leaves
 * behind. run_blip makes a fresh folder, fills it with the game's data, the setup's files and the
 * script, forks and executes the program there, drains its two output pipes and then reaps it.
 * Folders go on one list shared by the whole test process, which an exit handler empties from the
 * disk. The remaining helpers read and write files, list folders, take apart text shots and make
 * repeatable bytes.
 */
#include "tests/e2e.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A file that cannot be opened gives an empty string, the same as an empty file; a test that must
// tell them apart asks file_exists.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// stat follows links, so a link whose target is missing counts as no file.
bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::set<std::string> folder_names(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::vector<std::string> textshot_lines(const std::string& shot) {
    std::vector<std::string> lines;
    std::istringstream in(shot);
    for (std::string l; std::getline(in, l) && l != "--";) lines.push_back(l);
    return lines;
}

int textshot_attr(const std::string& shot, int col, int row) {
    // Four characters are skipped: the line end before the dashes, the dashes and their own line
    // end. Column 3 of row 2 is then characters 4 and 5 of the second line after them. Without
    // that half, or past its edge, the answer is -1.
    size_t sep = shot.find("\n--\n");
    if (sep == std::string::npos) return -1;
    std::istringstream in(shot.substr(sep + 4));
    std::string l;
    for (int r = 1; r <= row; ++r)
        if (!std::getline(in, l)) return -1;
    if (l.size() < size_t(col) * 2) return -1;
    return int(std::strtol(l.substr(size_t(col - 1) * 2, 2).c_str(), nullptr, 16));
}

namespace {

// The folders of the runs, removed when the test process ends (set
// BLIP_KEEP_TEST_DIRS to keep them for a look).
std::vector<std::string>& made_dirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

int remove_entry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

void remove_made_dirs() {
    if (std::getenv("BLIP_KEEP_TEST_DIRS")) return;
    // FTW_DEPTH visits a folder's entries before the folder, which must be empty to be removed;
    // FTW_PHYS removes a link itself and leaves its target alone.
    for (const std::string& d : made_dirs()) nftw(d.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string make_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/blip-test-XXXXXX";
    std::vector<char> t(templ.begin(), templ.end());
    t.push_back(0);
    if (!mkdtemp(t.data())) return "";
    // Registered once, with the first folder. The call to made_dirs() builds the static list
    // before the registration, so the list is destroyed only after the handler has used it.
    if (made_dirs().empty()) std::atexit(remove_made_dirs);
    made_dirs().push_back(t.data());
    return t.data();
}

void copy_data(const std::string& to) {
    DIR* d = opendir(BLIP_GAME_DIR);
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // Only what the build put there: a game someone played in that folder
        // leaves blip.cfg, config.ini and the like behind.
        auto ends = [&](const char* tail) {
            size_t n = std::strlen(tail);
            return name.size() > n && name.compare(name.size() - n, n, tail) == 0;
        };
        if (!ends(".lcr") && !ends(".dbk") && !ends(".dbo") && name != "readme.txt") continue;
        std::string from = std::string(BLIP_GAME_DIR) + "/" + name;
        struct stat st;
        if (stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        write_file(to + "/" + name, read_file(from));
    }
    closedir(d);
}

}  // namespace

std::string e2e_folder(bool data) {
    std::string dir = make_dir();
    if (data && !dir.empty()) copy_data(dir);
    return dir;
}

BlipRun run_blip(const BlipSetup& setup) {
    BlipRun run;
    run.dir = make_dir();
    if (setup.data) copy_data(run.dir);
    for (auto& [name, content] : setup.files) write_file(run.dir + "/" + name, content);
    write_file(run.dir + "/script.txt", setup.script);
    std::string program = setup.program.empty() ? std::string(BLIP_GAME_DIR) + "/blip" : setup.program;

    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(run.dir.c_str()) != 0) _exit(99);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        // The caller's own settings are cleared first so that they cannot change a run; setup.env
        // comes last and may replace even the script and the clock set here.
        for (const char* v : {"BLIP_SCRIPT", "BLIP_CLOCK", "BLIP_MEM", "BLIP_EMS", "BLIP_MOUSE", "BLIP_VESA", "BLIP_SB",
                              "BLIP_PRINTER", "BLASTER", "KBDXT", "VEXCURSOR", "VEXCOLOR", "AB_CHDIR", "AB_CHAIN",
                              "_DEBUG", "VEXSOUND", "DISPLAY", "WAYLAND_DISPLAY"})
            unsetenv(v);
        setenv("BLIP_SCRIPT", "script.txt", 1);
        setenv("BLIP_CLOCK", "10:00:00", 1);
        for (const std::string& e : setup.env) {
            size_t eq = e.find('=');
            if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : setup.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The folder has already changed, so a relative setup.program is looked up from run.dir.
        // If execv returns, _exit ends the child without running the parent's exit handlers, which
        // would delete the test folders.
        execv(program.c_str(), argv.data());
        _exit(98);
    }
    // The parent must drop its copies of the write ends, or the reads below would never see the
    // end of the output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    char buf[4096];
    // Both pipes are drained together: a child blocked on a full error pipe would never finish its
    // standard output. A closed entry gets fd -1, which poll passes over.
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else {
                (i == 0 ? run.out : run.err).append(buf, size_t(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal reports 128 plus its number, as a shell does: signal 11 gives
    // 139.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string lcg_bytes(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        // Seed 1 becomes 0x41C67EA6, and bits 16 to 23 give the first byte, 0xC6. The unsigned
        // arithmetic wraps at 32 bits.
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    return s;
}
