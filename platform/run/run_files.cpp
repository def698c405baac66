#include "platform/run/run_files.h"

#include "platform/run/sha256.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

const char* const run_program_variables[8] = {"BLASTER",  "KBDXT",    "VEXSOUND", "VEXCURSOR",
                                              "VEXCOLOR", "AB_CHDIR", "AB_CHAIN", "_DEBUG"};

bool run_is_program_variable(const std::string& e) {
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

bool run_write_new(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    bool ok = close(fd) == 0 && done == bytes.size();
    if (!ok) unlink(path.c_str());  // a short copy is no copy
    return ok;
}
