// What a run brings with it, shared by recordings, replays and network
// sessions: the variables the program reads, its settings files, the files
// it reads found by their DOS names, their hashes, files read whole within
// a bound, and new files written whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The variables the program reads (README.md); nothing else of the host
// environment is recorded or sent.
extern const char* const run_program_variables[8];
// NAME=VALUE names one of them.
bool run_is_program_variable(const std::string& entry);
// The settings files the program rewrites: a run's header holds them whole,
// where every other file it reads is named with its hash.
extern const char* const run_settings_files[2];
// The file a data file name means in the current folder (DOS ignores case);
// empty when there is no such plain file.
std::string run_find_here(const std::string& name);
// The SHA-256 and size of a file, read in pieces; false when it cannot be read.
bool run_hash_file(const std::string& path, uint64_t& size, uint8_t sha[32]);
// Reads the regular file at path whole, at most max bytes (never waiting
// on a FIFO or a device). False with error saying why.
bool run_read_file(const std::string& path, size_t max, std::string& out, std::string& error);
// Creates path (never an existing file or a link) with bytes; false on any
// failure, and then nothing is left at path.
bool run_write_new(const std::string& path, const std::string& bytes);
