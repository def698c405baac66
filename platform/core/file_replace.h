// Writing a file whole, safely: what the run and the hosts write (recordings,
// host.ini, screenshots, the script's shots) goes through here.
//
// The new contents go to a new file beside the target, created exclusively
// under a name no one can guess (target + ".blip-" and six letters or
// digits, never through a link), every write and the final flush checked,
// then renamed over the target. A target that is there and is not a regular
// file (a link, a folder, a FIFO, a device) is refused, and so is a
// read-only one. Any failure before the rename removes the new file and
// leaves the target as it was; the error always reads
// "cannot write PATH: why".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct FileReplace {
    std::FILE* f = nullptr;  // where the contents go; null when closed
    std::string target;      // the name the contents take
    std::string fresh;       // the new file's name until then
    bool placed = false;     // renamed over the target: f writes the target now
    int err = 0;             // errno of the first failed write, -1 when it set none
};

// Creates the new file beside target; false (and nothing made) when target is
// refused or the file cannot be created.
bool file_replace_open(FileReplace& r, const std::string& target, std::string& error);
// Appends bytes; a failure is kept and reported by the next flush, place or close.
void file_replace_write(FileReplace& r, const void* bytes, size_t n);
// Hands what is buffered to the system; false when it or an earlier write failed.
bool file_replace_flush(FileReplace& r, std::string& error);
// Flushes to disk and renames the new file over the target; the file stays
// open, so later writes extend the target. On failure the new file is
// removed, the target stays as it was and r is closed.
bool file_replace_place(FileReplace& r, std::string& error);
// Places the file if that is still to do, and closes it. True when the
// target holds everything written.
bool file_replace_close(FileReplace& r, std::string& error);
// Closes; a file not yet placed is removed and the target stays as it was.
void file_replace_abandon(FileReplace& r);
// The whole of bytes as target, in one go.
bool file_replace_whole(const std::string& target, const std::string& bytes, std::string& error);

// Files that are appended to (the printer, the serial ports' output) cannot
// be written whole: path is opened for appending, created when missing, but
// only as a regular file, never through a link, never waiting on a FIFO.
// Null with why otherwise.
std::FILE* file_append_open(const std::string& path, std::string& error);

// Takes path as a new, empty file of our own (exclusively: never an
// existing name, never through a link): 0, or errno (EEXIST: the name is taken).
int file_take_name(const std::string& path);
// What is at path when that is neither nothing nor a regular file, as a
// phrase ("a link", "a folder", ...); empty otherwise. Links are not followed.
std::string file_not_regular(const std::string& path);
// "cannot write PATH: why", why from errno (-1 or 0: a write error).
std::string file_cannot_write(const std::string& path, int err);

// The pieces dos_freplace builds on. file_fresh_create makes target +
// ".blip-XXXXXX" exclusively (mode 0666 less the umask), locked while it is
// written, and gives its descriptor (-1 with errno on failure); letters,
// when set, chooses the six letters (for tests). file_leftovers_remove
// removes what runs killed while writing target left of such files: a new
// file another run still writes is locked and stays; what is not a plain
// file is removed without being followed; folders stay.
int file_fresh_create(const std::string& target, std::string& fresh, void (*letters)(uint8_t* bytes, size_t n));
void file_leftovers_remove(const std::string& target);
