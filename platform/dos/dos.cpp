// DOS and its C library: standard output through the BIOS teletype, files
// in DOS text mode, the environment, the at-exit list, chaining, the random
// generator and the time; and on INT 21h, INT 1Bh and INT 23h the parts of
// DOS that Ctrl-Break and Ctrl-C go through.
//
// Ctrl-C: the BIOS stores character 03h; the console functions (kbhit,
// getch) take it and call INT 23h. Ctrl-Break: the BIOS calls INT 1Bh,
// whose DOS handler notes it for the next console function, which then
// calls INT 23h too. DOS's own INT 23h handler ends the program at once,
// printing "^C", without the program's at-exit handlers.
#include "platform/dos.h"

#include "platform/conio.h"
#include "platform/bios/bios.h"
#include "platform/core/machine.h"
#include "platform/core/file_replace.h"
#include "platform/core/parts.h"
#include "platform/devices/vga.h"
#include "platform/dos/dos_machine.h"
#include "platform/dos/format.h"
#include "platform/pc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

struct DFILE {
    FILE* f;
    bool text, write, printer;
    bool eof, err;
    std::string replaces;  // dos_freplace: the name dos_fcommit renames over
    std::string fresh;     // dos_freplace: the new file, under its temporary name
    int lock_fd = -1;      // dos_freplace: holds the new file's lock until the rename
};

// A replay, or the joiner of a session: nothing is written outside its own
// folder, no folder changed, no program run (the run decides).
static bool confined() {
    auto run_confined = machine_hooks().confined;
    return run_confined && run_confined();
}
// Where a confined run keeps the file name.
static std::string confine(const char* name) {
    auto run_confine = machine_hooks().confine;
    return run_confine ? run_confine(name) : std::string(name);
}
static void file_opened(const char* name, const std::string& path, bool reading) {
    if (auto run_opened = machine_hooks().file_opened) run_opened(name, path, reading);
}

namespace {

exit_fn exit_list[32];
int exit_count;
uint32_t rand_state = 1;
bool break_flag;       // DOS BREAK: check Ctrl-C at every DOS call
bool break_pending;    // Ctrl-Break seen by DOS's INT 1Bh handler
DFILE printer_file;
// Every file the program has open. DOS closes what a program leaves open
// when it ends; here a new power-on does (a harness that runs the program
// many times in one process). Never destroyed, so that the files stay
// reachable for a leak check at the very end of such a process.
std::vector<DFILE*>& open_files = *new std::vector<DFILE*>;

DFILE* track(DFILE* f) {
    open_files.push_back(f);
    return f;
}

// Files the program made that must not outlive the machine: its temporary
// files (dos_tmpfile_create) until it removes them, and the new file of a
// dos_freplace until it is renamed into place. Power-off removes them.
// Kept as full paths: the program may change folder before the end.
constexpr size_t MADE_MAX = 64;
std::vector<std::string> made_files;

std::string full_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

void made_note(const std::string& path) { made_files.push_back(full_path(path)); }

void made_forget(const std::string& path) {
    std::string full = full_path(path);
    for (size_t i = 0; i < made_files.size(); ++i)
        if (made_files[i] == full) {
            made_files.erase(made_files.begin() + long(i));
            return;
        }
}

void made_remove_all() {
    for (const std::string& path : made_files) ::unlink(path.c_str());
    made_files.clear();
}

// DOS's INT 1Bh: note the break for the next console function.
void dos_int1b(Regs&) { break_pending = true; }

// DOS's INT 23h: end the program.
void dos_int23(Regs&) {
    dos_puts_raw("^C\n");
    machine_halt(0);
}

void dos_int21(Regs& r) {
    if (r.ax == 0x3300) r.set_dl(break_flag ? 1 : 0);
    else if (r.ax == 0x3301) break_flag = r.dl() != 0;
}

// A console function's check for Ctrl-C and Ctrl-Break.
void check_break() {
    uint16_t w;
    if (bios_kbd_peek(w) && (w & 0xFF) == 0x03) {
        bios_kbd_take(w);
        break_pending = true;
    }
    if (break_pending) {
        break_pending = false;
        Regs r;
        int_call(0x23, r);
    }
}

void stdout_byte(uint8_t c) {
    // The console device sees CR LF for each line feed, and expands a tab to
    // the next multiple of 8 columns.
    if (c == '\n') vga_teletype('\r', 15);
    if (c == '\t') {
        do vga_teletype(' ', 15);
        while (mem_ptr(SEG_BDA, 0x50)[0] % 8 != 0);
        return;
    }
    vga_teletype(c, 15);
}

// A name as DOS would find it: DOS ignores case, so when the exact name is
// not there, a file in the same folder whose name differs only in case is
// taken instead.
std::string resolve(const char* name) {
    struct stat st;
    if (stat(name, &st) == 0) return name;
    std::string path = name;
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = opendir(dir.c_str());
    if (!d) return name;
    std::string found = name;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, base.c_str()) == 0) {
            found = slash == std::string::npos ? std::string(e->d_name) : dir + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

void con_reset();
void con_input_reset();

void dos_reset() {
    con_reset();
    con_input_reset();
    exit_count = 0;
    rand_state = 1;
    break_flag = false;
    break_pending = false;
    int_install_service(0x1B, dos_int1b, SEG_DOS);
    int_install_service(0x21, dos_int21, SEG_DOS);
    int_install_service(0x23, dos_int23, SEG_DOS);
    if (printer_file.f) std::fclose(printer_file.f);
    printer_file = DFILE{nullptr, false, true, true, false, false, {}, {}};
    for (DFILE* f : open_files) {
        std::fclose(f->f);
        delete f;
    }
    open_files.clear();
    made_remove_all();  // a machine powered on again: the last one's program is gone
}

void dos_power_off() { made_remove_all(); }

void dos_flush_all() {
    std::fflush(stdout);
    if (printer_file.f) std::fflush(printer_file.f);
}

// ---- standard output ---------------------------------------------------------------
int format_text(std::string& out, const char* fmt, va_list ap) {
    char buf[1024];
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n >= 0 && size_t(n) < sizeof buf) {
        out.assign(buf, size_t(n));
    } else if (n >= 0) {
        out.assign(size_t(n) + 1, '\0');
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(size_t(n));
    }
    va_end(again);
    return n;
}

int dos_vprintf(const char* fmt, va_list ap) {
    std::string text;
    int n = format_text(text, fmt, ap);
    if (n < 0) return n;
    dos_puts_raw(text.c_str());
    return n;
}

int dos_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = dos_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

void dos_puts_raw(const char* s) {
    machine_step(COST_CALL_NS);
    std::fputs(s, stdout);
    for (; *s; ++s) stdout_byte(uint8_t(*s));
}

void dos_putchar(int c) {
    char s[2] = {char(c), 0};
    if (c == 0) {
        std::fputc(0, stdout);
        stdout_byte(0);
        return;
    }
    dos_puts_raw(s);
}

void dos_fflush_stdout() {
    machine_step(COST_CALL_NS);
    std::fflush(stdout);
}

int dos_vsnprintf(char* buf, uint32_t size, const char* fmt, va_list ap) { return std::vsnprintf(buf, size, fmt, ap); }

int dos_snprintf(char* buf, uint32_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

// ---- files ----------------------------------------------------------------------------
DFILE* dos_fopen(const char* name, const char* mode) {
    machine_step(COST_CALL_NS);
    if (break_flag) check_break();
    if (!name || !mode || !*name) return nullptr;
    bool binary = std::strchr(mode, 'b') != nullptr;
    std::string m;
    for (const char* p = mode; *p; ++p)
        if (*p != 't' && *p != 'b') m += *p;
    m += 'b';
    bool reading = mode[0] == 'r' && !std::strchr(mode, '+');
    // A replay writes nowhere but its own folder.
    std::string path = mode[0] == 'r' ? resolve(name) : confined() ? confine(name) : std::string(name);
    if (reading && confined() && std::strpbrk(name, "/\\")) path = confine(name);
    file_opened(name, path, reading);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
    FILE* f = std::fopen(path.c_str(), m.c_str());
    if (!f) return nullptr;
    return track(new DFILE{f, !binary, mode[0] != 'r' || std::strchr(mode, '+') != nullptr, false, false, false, {}, {}});
}

void (*dos_fresh_source)(uint8_t* bytes, size_t n);

// The new file of a dos_freplace lives beside the old one as
// "<name>.blip-XXXXXX" (six letters or digits) until it is renamed over it
// (platform/core/file_replace.h).

DFILE* dos_freplace(const char* name, const char* mode) {
    machine_step(COST_CALL_NS);
    if (!name || !mode || !*name) return nullptr;
    std::string kept = confined() ? confine(name) : std::string(name);  // a replay or a joined session writes only its folder
    name = kept.c_str();
    // DOS names have no case: a CONFIG.INI already there is the file to replace.
    std::string target = resolve(name);
    struct stat st;
    bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return nullptr;
    if (exists && access(target.c_str(), W_OK) != 0) return nullptr;  // read-only: DOS refuses
    if (made_files.size() >= MADE_MAX) return nullptr;
    file_leftovers_remove(target);
    std::string fresh;
    int fd = file_fresh_create(target, fresh, dos_fresh_source);
    if (fd < 0) return nullptr;
    made_note(fresh);
    if (exists) fchmod(fd, st.st_mode & 0777);  // the player's permission bits stay
    int lock_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        if (lock_fd >= 0) close(lock_fd);
        ::unlink(fresh.c_str());
        made_forget(fresh);
        return nullptr;
    }
    bool binary = std::strchr(mode, 'b') != nullptr;
    return new DFILE{f, !binary, true, false, false, false, target, fresh, lock_fd};
}

int dos_fcommit(DFILE* f) {
    if (!f || f->replaces.empty()) return dos_fclose(f);
    std::string target = f->replaces, fresh = f->fresh;
    int lock_fd = f->lock_fd;
    f->replaces.clear();  // dos_fclose closes it as a plain file
    bool ok = !f->err && std::fflush(f->f) == 0 && fsync(fileno(f->f)) == 0;
    ok = dos_fclose(f) == 0 && ok;
    machine_step(COST_CALL_NS);
    if (ok && std::rename(fresh.c_str(), target.c_str()) == 0) {
        made_forget(fresh);
        if (lock_fd >= 0) close(lock_fd);
        return 0;
    }
    ::unlink(fresh.c_str());
    made_forget(fresh);
    if (lock_fd >= 0) close(lock_fd);
    return -1;
}

int dos_fclose(DFILE* f) {
    machine_step(COST_CALL_NS);
    if (!f || f->printer) return 0;
    int r = std::fclose(f->f);
    open_files.erase(std::remove(open_files.begin(), open_files.end(), f), open_files.end());
    if (!f->replaces.empty()) {  // a replacement given up: the old file stays
        ::unlink(f->fresh.c_str());
        made_forget(f->fresh);
        if (f->lock_fd >= 0) close(f->lock_fd);
    }
    delete f;
    return r == 0 ? 0 : -1;
}

int dos_fgetc(DFILE* f) {
    if (!f || !f->f || f->eof) return EOF;
    int c = std::fgetc(f->f);
    if (c == EOF) {
        f->eof = true;
        if (std::ferror(f->f)) f->err = true;
        return EOF;
    }
    if (f->text) {
        if (c == 0x1A) {  // Ctrl-Z ends a text file
            f->eof = true;
            return EOF;
        }
        if (c == '\r') {
            int d = std::fgetc(f->f);
            if (d == '\n') return '\n';
            if (d != EOF) std::ungetc(d, f->f);
        }
    }
    return c;
}

char* dos_fgets(char* buf, int n, DFILE* f) {
    machine_step(COST_CALL_NS);
    if (!f || n <= 0) return nullptr;
    int i = 0;
    while (i < n - 1) {
        int c = dos_fgetc(f);
        if (c == EOF) break;
        buf[i++] = char(c);
        if (c == '\n') break;
    }
    buf[i] = 0;
    return i > 0 ? buf : nullptr;
}

int dos_fputc(int c, DFILE* f) {
    if (!f) return EOF;
    if (f->printer && !f->f) {
        std::string why;
        f->f = file_append_open(machine_config().printer_path, why);
        if (!f->f) return c;  // the printer is not ready: nothing tells the program
    }
    if (f->text && c == '\n') std::fputc('\r', f->f);
    if (std::fputc(c, f->f) == EOF) {
        f->err = true;
        return EOF;
    }
    return c & 0xFF;
}

int dos_fputs(const char* s, DFILE* f) {
    machine_step(COST_CALL_NS);
    for (; *s; ++s)
        if (dos_fputc(uint8_t(*s), f) == EOF) return EOF;
    return 0;
}

int dos_fprintf(DFILE* f, const char* fmt, ...) {
    std::string text;
    va_list ap;
    va_start(ap, fmt);
    int n = format_text(text, fmt, ap);
    va_end(ap);
    if (n < 0) return n;
    return dos_fputs(text.c_str(), f) == EOF ? -1 : n;
}

uint32_t dos_fread(void* buf, uint32_t size, uint32_t count, DFILE* f) {
    machine_step(COST_CALL_NS);
    if (!f || !f->f || size == 0) return 0;
    if (!f->text) {
        size_t got = std::fread(buf, size, count, f->f);
        if (got < count) f->eof = true;
        return uint32_t(got);
    }
    auto* b = static_cast<uint8_t*>(buf);
    uint64_t want = uint64_t(size) * count, have = 0;
    while (have < want) {
        int c = dos_fgetc(f);
        if (c == EOF) break;
        b[have++] = uint8_t(c);
    }
    return uint32_t(have / size);
}

uint32_t dos_fwrite(const void* buf, uint32_t size, uint32_t count, DFILE* f) {
    machine_step(COST_CALL_NS);
    if (!f || size == 0) return 0;
    if (!f->text && f->f) return uint32_t(std::fwrite(buf, size, count, f->f));
    auto* b = static_cast<const uint8_t*>(buf);
    uint64_t total = uint64_t(size) * count;
    for (uint64_t i = 0; i < total; ++i)
        if (dos_fputc(b[i], f) == EOF) return uint32_t(i / size);
    return count;
}

int dos_fseek(DFILE* f, int32_t offset, int whence) {
    machine_step(COST_CALL_NS);
    if (!f || !f->f) return -1;
    f->eof = false;
    return std::fseek(f->f, offset, whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END) == 0 ? 0 : -1;
}

int dos_feof(DFILE* f) { return f && f->eof; }
int dos_fflush(DFILE* f) { return f && f->f ? std::fflush(f->f) : 0; }
void dos_rewind(DFILE* f) {
    if (!f || !f->f) return;
    std::rewind(f->f);
    f->eof = f->err = false;
}

int32_t dos_filelength(DFILE* f) {
    if (!f || !f->f) return -1;
    struct stat st;
    std::fflush(f->f);
    if (fstat(fileno(f->f), &st) != 0) return -1;
    return int32_t(st.st_size);
}

int dos_remove(const char* name) {
    machine_step(COST_CALL_NS);
    std::string path = confined() ? confine(name) : std::string(name);
    if (std::remove(path.c_str()) != 0) return -1;
    made_forget(path);
    return 0;
}

int dos_rename(const char* from, const char* to) {
    machine_step(COST_CALL_NS);
    std::string source = confined() ? confine(from) : std::string(from);
    std::string dest = confined() ? confine(to) : std::string(to);
    if (!confined()) file_opened(to, "", false);
    if (std::rename(source.c_str(), dest.c_str()) != 0) return -1;
    made_forget(source);  // a temporary file renamed is the program's to keep
    return 0;
}

DFILE* dos_tmpfile_create(char* path, int size) {
    machine_step(COST_CALL_NS);
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    std::string templ = std::string(dir) + "/blip-XXXXXX";
    if (int(templ.size()) >= size || made_files.size() >= MADE_MAX) return nullptr;
    std::vector<char> t(templ.begin(), templ.end());
    t.push_back(0);
    int fd = mkstemp(t.data());  // created exclusively, with a name nobody can guess
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb+");
    if (!f) {
        close(fd);
        unlink(t.data());
        return nullptr;
    }
    std::memcpy(path, t.data(), t.size());
    made_note(t.data());
    return track(new DFILE{f, false, true, false, false, false, {}, {}});
}

DFILE* dos_stdprn() { return &printer_file; }

// ---- environment -------------------------------------------------------------------------
const char* dos_getenv(const char* name) {
    machine_step(COST_CALL_NS);
    size_t n = std::strlen(name);
    for (const std::string& e : machine_environment())
        if (e.size() > n && e[n] == '=' && e.compare(0, n, name) == 0) return e.c_str() + n + 1;
    return nullptr;
}

// ---- exit ------------------------------------------------------------------------------------
int dos_atexit(exit_fn fn) {
    if (exit_count >= 32) return -1;
    exit_list[exit_count++] = fn;
    return 0;
}

int dos_atexit_count() { return exit_count; }

void dos_run_atexit() {
    while (exit_count > 0) exit_list[--exit_count]();
}

void dos_exit(int code) {
    dos_run_atexit();
    machine_halt(code);
}

int dos_chdir(const char* path) {
    machine_step(COST_CALL_NS);
    if (confined()) return 0;  // a replay, or a session's joiner, stays in its folder
    return chdir(path) == 0 ? 0 : -1;
}

int dos_exec(const char* path) {
    machine_step(COST_CALL_NS);
    if (confined()) {  // runs nothing: the replay ends here if the recorded run did
        if (auto run_exec = machine_hooks().exec) run_exec();
        return -1;
    }
    std::vector<char*> env;
    for (std::string& e : machine_environment()) env.push_back(e.data());
    env.push_back(nullptr);
    if (access(path, X_OK) != 0) return -1;
    if (auto run_end = machine_hooks().end) run_end(0);  // a recording ends here: this program's run is over
    dos_flush_all();
    if (machine_host()) machine_host()->shutdown();
    dos_power_off();  // the program ends here as much as at exit
    char* argv[] = {const_cast<char*>(path), nullptr};
    execve(path, argv, env.data());
    return -1;  // the host is already shut down: the caller only exits now
}

// ---- numbers from text ----------------------------------------------------------------------------
int32_t dos_atol(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    uint32_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + uint32_t(*s - '0');
    return int32_t(negative ? 0u - v : v);
}

int16_t dos_atoi(const char* s) { return int16_t(dos_atol(s)); }

// ---- random numbers and time ---------------------------------------------------------------------
int dos_rand() {
    rand_state = rand_state * 22695477u + 1u;
    return int((rand_state >> 16) & 0x7FFF);
}

void dos_srand(uint32_t seed) { rand_state = seed; }

int32_t dos_time() {
    machine_step(COST_CALL_NS);
    return bios_unix_time();
}

// ---- the console's input side (conio.cpp uses these) --------------------------------------------
namespace {
int second_byte = -1;  // the scan code of an extended key still to be read

// Whether a key word waits for the console, after the break checks. The
// zero word Ctrl-Break leaves in the BIOS buffer is no key: DOS's console
// driver reads it away (the break itself went through INT 1Bh).
bool console_key_waiting() {
    for (;;) {
        check_break();
        Regs r;
        r.ax = 0x1100;
        int_call(0x16, r);
        if (r.zero()) return false;
        if (r.ax != 0) return true;
        r.ax = 0x1000;
        int_call(0x16, r);
    }
}

}  // namespace

int con_kbhit() {
    machine_host()->display_used();
    if (second_byte >= 0) {
        check_break();
        machine_step(COST_CALL_NS);
        return 1;
    }
    if (!console_key_waiting()) {
        machine_step(COST_POLL_NS, true);
        return 0;
    }
    return 1;
}

int con_getch() {
    machine_host()->display_used();
    if (second_byte >= 0) {
        int c = second_byte;
        second_byte = -1;
        machine_step(COST_CALL_NS);
        return c;
    }
    while (!console_key_waiting()) machine_step(COST_POLL_NS, true);
    Regs r;
    r.ax = 0x1000;
    int_call(0x16, r);
    int c = r.al();
    // DOS hands out an extended key in two reads: 0 (or E0h for a grey key), then the scan code.
    if (c == 0 || (c == 0xE0 && r.ah() != 0)) second_byte = r.ah();
    return c;
}

void con_input_reset() { second_byte = -1; }

void dos_digest(StateHash& h) {
    h.add_u64(rand_state);
    h.add_u64(uint64_t(break_flag) | uint64_t(break_pending) << 1 | uint64_t(exit_count) << 2);
}
