/*
 * Finds, reads, hashes and creates files for a run, and tells the program's variables from the
 * rest of an environment. A DOS name goes first through the folder lookup, whose result, unless
 * empty, is a path that can be opened for reading. Failures come back as return values, with words
 * in error where a caller has to show them. The functions share no state beyond the two constant
 * name tables, so their order of calls is free.
 */
#include "platform/run/run_files.h"

#include "platform/run/sha256.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

const char* const run_program_variables[8] = {"BLASTER",  "KBDXT",    "VEXSOUND", "VEXCURSOR",
                                              "VEXCOLOR", "AB_CHDIR", "AB_CHAIN", "_DEBUG"};

const char* const run_settings_files[2] = {"blip.cfg", "config.ini"};

bool run_is_program_variable(const std::string& e) {
    // The byte after the name has to be '=', so BLASTER=A220 matches but BLASTERX=1 does not: its
    // byte 7 is 'X'. The size test comes first and keeps that index inside the entry.
    for (const char* name : run_program_variables) {
        size_t n = std::strlen(name);
        if (e.size() > n && e[n] == '=' && e.compare(0, n, name) == 0) return true;
    }
    return false;
}

std::string run_find_here(const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return name;
    std::string found;
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d))
            if (strcasecmp(e->d_name, name.c_str()) == 0) {
                found = e->d_name;
                break;
            }
        closedir(d);
    }
    // The directory scan compares names alone, so the entry found may be a folder or a device; it
    // has to pass the same regular file test as the exact name.
    if (!found.empty() && stat(found.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return found;
    return "";
}

bool run_hash_file(const std::string& path, uint64_t& size, uint8_t sha[32]) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    Sha256 h;
    char buf[65536];
    size = 0;
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
        h.add(buf, n);
        size += n;
    }
    std::fclose(f);
    h.finish(sha);
    return true;
}

namespace {
std::string size_text(size_t n) {
    // Shifting rounds down: 65536 >> 10 gives "64 KB", and 1535 bytes reads as "1 KB".
    return n >= (1u << 20) ? std::to_string(n >> 20) + " MB" : n >= 1024 ? std::to_string(n >> 10) + " KB" : std::to_string(n) + " bytes";
}
}  // namespace

bool run_read_file(const std::string& path, size_t max, std::string& out, std::string& error) {
    // Not blocking in open: a FIFO would wait there for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = path + " is not a regular file";
        return false;
    }
    // Checked before the buffer is sized, so max also bounds the memory taken.
    if (uint64_t(st.st_size) > max) {
        close(fd);
        error = path + " is larger than " + size_text(max);
        return false;
    }
    out.assign(size_t(st.st_size), '\0');
    size_t have = 0;
    while (have < out.size()) {
        ssize_t n = read(fd, out.data() + have, out.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;  // it shrank since fstat
        have += size_t(n);
    }
    close(fd);
    out.resize(have);
    return true;
}

bool run_write_new(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    // A write error can surface as late as close, so its result counts too. The unlink is reached
    // after O_EXCL has created the file here, so a file that was there before is not removed.
    bool ok = close(fd) == 0 && done == bytes.size();
    if (!ok) unlink(path.c_str());  // a short copy is no copy
    return ok;
}
