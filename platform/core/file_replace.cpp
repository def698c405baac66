/*
 * Replaces a file's contents by writing them to a new file beside it and renaming that over the
 * target, so the old contents stay until the new ones are complete. A FileReplace carries the
 * stream, both names, the first write error and whether the rename has happened. Calls go open,
 * any number of writes, then close, or abandon to give up; placing can also be done early, with
 * the stream left open. Exclusive locks on the new files tell one being written from one left
 * behind by a run that ended. Two further helpers work on the named file directly, one claiming an
 * unused name, one opening for append.
 */
#include "platform/core/file_replace.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char FRESH_MARK[] = ".blip-";
constexpr int FRESH_LETTERS = 6;

// Tells whether a folder entry is a new file made for base. The exact length is checked first, so
// the offsets below stay inside entry: for "blip.cfg" it must be 8 + 6 + 6 = 20 characters. The
// base part matches in either case, the mark only as written.
bool fresh_name_of(const char* entry, const std::string& base) {
    size_t n = base.size(), mark = sizeof FRESH_MARK - 1;
    if (std::strlen(entry) != n + mark + FRESH_LETTERS) return false;
    if (strncasecmp(entry, base.c_str(), n) != 0 || std::strncmp(entry + n, FRESH_MARK, mark) != 0) return false;
    for (const char* p = entry + n + mark; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p))) return false;
    return true;
}

void split_path(const std::string& path, std::string& dir, std::string& base) {
    size_t slash = path.find_last_of('/');
    // "a/b" gives "a" and "b", "/b" gives "/" and "b", and a bare "b" gives "." so that opendir
    // has a folder to open.
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why target cannot be replaced, or empty; mode: its permission bits when
// it is a regular file (0 when there is none yet).
std::string refusal(const std::string& target, mode_t& mode) {
    mode = 0;
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return "";
        return file_cannot_write(target, errno);
    }
    if (!S_ISREG(st.st_mode)) return "cannot write " + target + ": not a regular file (" + file_not_regular(target) + ")";
    // rename needs write permission on the folder only, so without this check a read-only target
    // would be replaced all the same.
    if (access(target.c_str(), W_OK) != 0) return file_cannot_write(target, errno);
    mode = st.st_mode & 07777;
    return "";
}

// The error of a failed write, kept in r, as a message.
bool failed(const FileReplace& r, std::string& error) {
    if (!r.err && (!r.f || !std::ferror(r.f))) return false;
    error = file_cannot_write(r.target, r.err);
    return true;
}

// Closing the stream also releases the lock. Once placed, the file is the target itself and must
// not be unlinked; a second call finds nothing left to do.
void drop(FileReplace& r) {
    if (r.f) std::fclose(r.f);
    r.f = nullptr;
    if (!r.placed && !r.fresh.empty()) ::unlink(r.fresh.c_str());
    r.fresh.clear();
}

}  // namespace

// An err of 0 or -1 means that no errno was known, and gives the plain "write error".
std::string file_cannot_write(const std::string& path, int err) {
    return "cannot write " + path + ": " + (err > 0 ? std::strerror(err) : "write error");
}

// Empty for a regular file and also when lstat fails, so callers fall back on the errno message.
std::string file_not_regular(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
    if (S_ISLNK(st.st_mode)) return "a link";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "not a plain file";
}

// Returns a descriptor open for writing, or -1 with errno set. Only a name already taken leads to
// another try, at most 100 in all; letters, when given, supplies the bytes in place of the
// system's random ones.
int file_fresh_create(const std::string& target, std::string& fresh, void (*letters)(uint8_t*, size_t)) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t r[FRESH_LETTERS];
        if (letters) {
            letters(r, sizeof r);
        } else if (getrandom(r, sizeof r, GRND_NONBLOCK) != ssize_t(sizeof r)) {
            // No entropy yet: the time and the process still make a name
            // that O_EXCL checks.
            timespec ts{};
            clock_gettime(CLOCK_REALTIME, &ts);
            uint64_t v = uint64_t(ts.tv_nsec) ^ (uint64_t(getpid()) << 20) ^ uint64_t(attempt) * 0x9E3779B97F4A7C15ull;
            for (uint8_t& b : r) b = uint8_t(v >>= 7);
        }
        fresh = target + FRESH_MARK;
        // The size less its ending zero is 62, so a byte of 200 picks index 14, the letter O.
        for (uint8_t b : r) fresh += alphabet[b % (sizeof alphabet - 1)];
        // O_EXCL refuses any name already there, a dangling link included.
        int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The lock tells another run's clean-up that this file is being written.
            flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

void file_leftovers_remove(const std::string& target) {
    std::string dir, base;
    split_path(target, dir, base);
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    int dfd = dirfd(d);
    while (dirent* e = readdir(d)) {
        if (!fresh_name_of(e->d_name, base)) continue;
        struct stat st;
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        // Links, FIFOs and the like are removed by name without being opened; for a link that
        // removes the link, not what it points to.
        if (!S_ISREG(st.st_mode)) {
            unlinkat(dfd, e->d_name, 0);
            continue;
        }
        int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // Getting the lock without waiting shows that no writer holds the file; a refused lock
        // leaves it alone.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlinkat(dfd, e->d_name, 0);
        close(fd);
    }
    closedir(d);
}

bool file_replace_open(FileReplace& r, const std::string& target, std::string& error) {
    r = FileReplace{};
    r.target = target;
    mode_t mode;
    error = refusal(target, mode);
    if (!error.empty()) return false;
    file_leftovers_remove(target);
    int fd = file_fresh_create(target, r.fresh, nullptr);
    if (fd < 0) {
        error = file_cannot_write(target, errno);
        // After a failure fresh may hold a name that belongs to another file, and drop would
        // unlink it.
        r.fresh.clear();
        return false;
    }
    // fchmod is not cut by the umask, so the bits carry over exactly; with no old file, mode is 0
    // and the new file keeps what open gave it.
    if (mode) fchmod(fd, mode);  // the player's permission bits stay
    r.f = fdopen(fd, "wb");
    if (!r.f) {
        error = file_cannot_write(target, errno);
        close(fd);
        drop(r);
        return false;
    }
    return true;
}

void file_replace_write(FileReplace& r, const void* bytes, size_t n) {
    // After the first error later writes do nothing, so a caller may write on unchecked and learn
    // of it at the flush, place or close.
    if (!r.f || r.err || n == 0) return;
    // Cleared so that a short write that sets no errno is kept as -1, not as some older error.
    errno = 0;
    if (std::fwrite(bytes, 1, n, r.f) != n) r.err = errno ? errno : -1;
}

bool file_replace_flush(FileReplace& r, std::string& error) {
    if (!r.f) {
        error = file_cannot_write(r.target, r.err);
        return false;
    }
    errno = 0;
    if (std::fflush(r.f) != 0 && !r.err) r.err = errno ? errno : -1;
    return !failed(r, error);
}

bool file_replace_place(FileReplace& r, std::string& error) {
    if (!file_replace_flush(r, error)) {
        drop(r);
        return false;
    }
    if (r.placed) return true;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (fsync(fileno(r.f)) != 0) {
        error = file_cannot_write(r.target, errno);
        drop(r);
        return false;
    }
    // Looked at again: something may have taken the name since the open.
    mode_t mode;
    error = refusal(r.target, mode);
    if (error.empty() && std::rename(r.fresh.c_str(), r.target.c_str()) != 0) error = file_cannot_write(r.target, errno);
    if (!error.empty()) {
        drop(r);
        return false;
    }
    // The stream stays open on what is now the target, so later writes go straight into it, and
    // another call only flushes.
    r.placed = true;
    r.fresh.clear();
    return true;
}

bool file_replace_close(FileReplace& r, std::string& error) {
    if (!file_replace_place(r, error)) return false;
    errno = 0;
    // A failure here comes after the rename: the target is already the new file although false is
    // returned.
    bool ok = std::fclose(r.f) == 0;
    r.f = nullptr;
    if (!ok) error = file_cannot_write(r.target, errno);
    return ok;
}

// Before placing, this leaves the target as it was; afterwards it only closes the stream.
void file_replace_abandon(FileReplace& r) { drop(r); }

bool file_replace_whole(const std::string& target, const std::string& bytes, std::string& error) {
    FileReplace r;
    if (!file_replace_open(r, target, error)) return false;
    file_replace_write(r, bytes.data(), bytes.size());
    return file_replace_close(r, error);
}

// Creates path as an empty file and returns 0, or the errno; a name already there, even a link,
// gives EEXIST.
int file_take_name(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

std::FILE* file_append_open(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A link (ELOOP), a folder (EISDIR), a FIFO no one reads (ENXIO), or
        // a FIFO or device that opened: said as what it is.
        int err = errno;
        if (fd >= 0) close(fd);
        std::string what = file_not_regular(path);
        error = what.empty() ? file_cannot_write(path, err) : "cannot write " + path + ": not a regular file (" + what + ")";
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    // O_NONBLOCK was needed only to keep the open from waiting on a FIFO without a reader, so the
    // stream does not keep it.
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "ab");
    if (!f) {
        error = file_cannot_write(path, errno);
        close(fd);
    }
    return f;
}
