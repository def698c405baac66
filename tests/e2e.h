// For end-to-end tests: the blip program run headless in a fresh folder.
#pragma once

#include <set>
#include <string>
#include <vector>

struct BlipRun {
    int status = -1;       // exit status
    std::string out, err;  // standard output and standard error
    std::string dir;       // the folder it ran in (kept until the test process ends)
};

struct BlipSetup {
    std::string script;                 // the BLIP_SCRIPT text
    std::vector<std::string> env;       // extra NAME=VALUE settings
    std::vector<std::string> args;      // command-line arguments after the program name
    bool data = true;                   // copy the game's data files into the folder
    std::vector<std::pair<std::string, std::string>> files;  // extra files: name, content
    std::string program;                // default: the built game's blip
};

BlipRun run_blip(const BlipSetup& setup);
// A fresh folder under TMPDIR, removed when the test process ends; with the
// built game's data files in it when data is set.
std::string e2e_folder(bool data);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);
// The names in a folder (without . and ..); empty when it cannot be read.
std::set<std::string> folder_names(const std::string& dir);
// n bytes that are the same on every run for the same seed (a small linear
// congruential generator).
std::string lcg_bytes(size_t n, uint32_t seed);
// The 25 text lines of a text shot (without the attribute half).
std::vector<std::string> textshot_lines(const std::string& shot);
// The attribute (two hex digits) at 1-based column, row of a text shot.
int textshot_attr(const std::string& shot, int col, int row);
