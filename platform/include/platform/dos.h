// DOS and its C library, as the program sees them: standard output, files
// with DOS text mode, the environment, the at-exit list and exit, the current
// directory and chaining, the random generator and the time.
//
// The program never reaches the host's own files, clock, environment, random
// generator or standard output: they go through here, which is what keeps a
// headless run deterministic.
#pragma once

#include <cstdarg>
#include <cstdint>

// ---- standard output ------------------------------------------------------
// DOS standard output: drawn through the BIOS teletype on whatever screen is
// current (text, or the 256-colour picture with the BIOS 8 x 8 font), each
// line feed reaching the device as CR LF; the bytes are mirrored to the
// host's standard output as the program wrote them.
int dos_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int dos_vprintf(const char* fmt, va_list ap);
void dos_puts_raw(const char* s);  // no line feed added
void dos_putchar(int c);
void dos_fflush_stdout();

// Formatting into a buffer, as the C library's vsnprintf (no I/O).
int dos_snprintf(char* buf, uint32_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int dos_vsnprintf(char* buf, uint32_t size, const char* fmt, va_list ap);

// ---- files ------------------------------------------------------------------
// Modes as fopen takes them; "t" (or neither "t" nor "b") is DOS text mode:
// CR LF reads back as LF, Ctrl-Z ends the file, LF is written as CR LF.
struct DFILE;
DFILE* dos_fopen(const char* name, const char* mode);
int dos_fclose(DFILE* f);
int dos_fgetc(DFILE* f);
char* dos_fgets(char* buf, int n, DFILE* f);
int dos_fputc(int c, DFILE* f);
int dos_fputs(const char* s, DFILE* f);
int dos_fprintf(DFILE* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
uint32_t dos_fread(void* buf, uint32_t size, uint32_t count, DFILE* f);
uint32_t dos_fwrite(const void* buf, uint32_t size, uint32_t count, DFILE* f);
int dos_fseek(DFILE* f, int32_t offset, int whence);  // whence: 0 set, 1 current, 2 end
int dos_feof(DFILE* f);
int dos_fflush(DFILE* f);
void dos_rewind(DFILE* f);
int32_t dos_filelength(DFILE* f);
int dos_remove(const char* name);
int dos_rename(const char* from, const char* to);  // replaces an existing 'to'
// Creates a new file that did not exist before, exclusively, in the system's
// temporary directory, opened "wb+"; its full path goes to path (size bytes).
// Null when it cannot be created. What the program has not removed when the
// machine powers off (however the program ends) is removed then.
DFILE* dos_tmpfile_create(char* path, int size);

// Replacing a file whole, so that it is never left truncated or half
// written: dos_freplace creates a new file beside name, exclusively under a
// fresh name (name + ".blip-" and six letters or digits, never through a
// link), with name's permission bits; dos_fcommit writes it to disk, closes
// it and renames it over name, or, if anything failed, removes it and leaves
// name as it was. name is found whatever its case, so the file replaced is
// the one a read finds. Such new files left by a run that was killed are
// removed by the next dos_freplace of that name. As DOS would, a read-only
// name is not replaced (dos_freplace gives null); neither is a folder.
DFILE* dos_freplace(const char* name, const char* mode);
int dos_fcommit(DFILE* f);  // 0 when name now holds the new contents

// The DOS printer device PRN (the printer of the machine), untranslated.
DFILE* dos_stdprn();

// ---- the program's entry point ---------------------------------------------
// Defined by the program; the machine starts it after power-on, as DOS starts
// main, and ends the process with what it returns.
int blip_main(int argc, char** argv);

// ---- environment ----------------------------------------------------------------
const char* dos_getenv(const char* name);  // null when not set

// ---- at-exit list and exit --------------------------------------------------------
using exit_fn = void (*)();
int dos_atexit(exit_fn fn);  // 0 on success; at most 32 handlers
// Runs the at-exit handlers in reverse order of registration, then the
// process ends with status code & 0xFF. Never returns.
[[noreturn]] void dos_exit(int code);
// Runs the at-exit handlers now (and forgets them), as exit would.
void dos_run_atexit();
int dos_atexit_count();

int dos_chdir(const char* path);
// Replaces the running program with the one at path, with no arguments and
// the program's environment, directly (never through a shell). Returns only
// when that fails.
int dos_exec(const char* path);

// ---- numbers from text --------------------------------------------------------------
// The DOS compilers' atoi and atol: leading blanks, a sign, then digits up to
// the first non-digit, accumulated in a 16-bit (atoi) or 32-bit (atol)
// integer that wraps around on overflow, as it did there.
int16_t dos_atoi(const char* s);
int32_t dos_atol(const char* s);

// ---- random numbers and time --------------------------------------------------------
// The DOS C library's generator: seed * 22695477 + 1, bits 16..30 out (0..32767).
int dos_rand();
void dos_srand(uint32_t seed);
// Seconds since 1970, from the machine's one clock.
int32_t dos_time();

// ---- DOS services on INT 21h that the program uses ----------------------------------
// AX = 3300h (get break flag, into DL) and 3301h (set it from DL); 25h and 35h
// (set and get a vector) are int_setvect and int_getvect of pc.h.
