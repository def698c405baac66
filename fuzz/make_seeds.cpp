// Seeds for the fuzz targets made from the data files the build makes:
//   make_seeds GAME_DIR SEED_DIR
// The pictures and their row streams, the sound database in the database
// target's input form, the help text with a few keys before it, and a
// config.ini laid out with its nine records.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_seeds: cannot read %s\n", p.c_str());
        std::exit(1);
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out << bytes;
    if (!out) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", (dir / name).c_str());
        std::exit(1);
    }
}

uint32_t u32(const std::string& s, size_t at) {
    if (at + 4 > s.size()) return 0;
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

std::string le16(uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds GAME_DIR SEED_DIR\n");
        return 2;
    }
    fs::path game = argv[1], seeds = argv[2];

    for (const char* pic : {"vant.lcr", "bpttl001.lcr"}) {
        std::string lcr = read(game / pic);
        write(seeds / "fuzz_lcr", pic, lcr);
        // fuzz_lzss: the output limit (the width), then one row's stream.
        uint32_t width = uint8_t(lcr[4]) | uint8_t(lcr[5]) << 8, rows = uint8_t(lcr[6]) | uint8_t(lcr[7]) << 8;
        for (uint32_t r : {0u, rows / 3, rows / 2, rows - 1}) {
            uint32_t from = u32(lcr, 778 + 4 * r), to = u32(lcr, 778 + 4 * (r + 1));
            if (r >= rows || to < from || to > lcr.size()) continue;
            write(seeds / "fuzz_lzss", std::string(pic) + "-row" + std::to_string(r),
                  le16(width) + lcr.substr(from, to - from));
        }
    }

    // fuzz_db: expanded-memory choice, flags choice, the index length, the
    // index, the data.
    std::string dbk = read(game / "bpsfx.dbk"), dbo = read(game / "bpsfx.dbo");
    for (int ems = 0; ems < 4; ++ems)
        write(seeds / "fuzz_db", "bpsfx-ems" + std::to_string(ems),
              std::string{char(ems), char(ems & 1)} + le16(uint32_t(dbk.size())) + dbk + dbo);

    // fuzz_viewer: the number of keys, the keys (indexes into the target's
    // key table), the file.
    std::string readme = read(game / "readme.txt");
    write(seeds / "fuzz_viewer", "readme", std::string{6, 1, 3, 5, 7, 9, 4} + readme);

    // fuzz_configini: the record layout with every payload zero.
    struct Record {
        const char* tag;
        uint32_t length;
    } records[] = {{"KCFG", 698}, {"VDEO", 12}, {"SOUN", 16}, {"KEY1", 18}, {"KEY2", 18},
                   {"MOUS", 22},  {"DIRS", 406}, {"FLAG", 134}, {"JOYS", 66}};
    std::string ini;
    for (const Record& r : records) {
        ini += std::string(r.tag) + le16(r.length);
        if (std::string(r.tag) != "KCFG") ini += std::string(r.length - 6, '\0');
    }
    ini[24] = 1;  // effects on
    write(seeds / "fuzz_configini", "layout", ini);
    write(seeds / "fuzz_configini", "first-records", ini.substr(0, 40));
    return 0;
}
