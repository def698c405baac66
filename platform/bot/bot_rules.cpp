// blip.cfg as the game reads it: one setting a line, keys compared over
// their own length, the value read like atoi; SUNSHOTS alone is held to 0..4.
#include "platform/bot/bot_world.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Keeps the low 16 bits and reads them as signed, so 40000 comes back as -25536; text with no
// leading digit gives 0.
int atoi16(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    bool minus = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = (v * 10 + (*s - '0')) & 0xFFFF;
    return int(int16_t(uint16_t(minus ? -v : v)));
}

}  // namespace

// A file that cannot be opened leaves the rules as constructed; where a key is repeated, the last
// line wins.
BotRules bot_rules_read(const std::string& path) {
    BotRules r;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return r;
    struct Key {
        const char* name;
        int* value;
    } keys[] = {{"GRAVITY", &r.gravity}, {"GRAVSIGN", &r.gravsign}, {"DAMPING", &r.damping}, {"SUNON", &r.sunon},
                {"SUNDIAM", &r.sundiam}, {"SUNSIZE", &r.sunsize},   {"SUNSHOTS", &r.sunshots}, {"EDGE", &r.edge},
                {"SHOTWARP", &r.shotwarp}, {"VIDMODE", &r.vidmode}, {"BGCOLOR", &r.bgcolor}, {"HYPER", nullptr},
                {"ONE", &r.one},         {"TWO", &r.two}};
    char line[256];
    size_t read = 0;
    // A line over 254 characters arrives in pieces, each parsed as a line of its own.
    while (read < 65536 && std::fgets(line, sizeof line - 1, f)) {
        read += std::strlen(line) + 1;
        for (char* p = line; *p; ++p) *p = char(std::toupper(static_cast<unsigned char>(*p)));
        if (char* lf = std::strchr(line, '\n')) *lf = 0;
        const char* eq = std::strchr(line, '=');
        if (!eq) continue;
        int value = atoi16(eq + 1);
        // The key must start the line, but text may follow it before the equals sign: ONEX=3 sets
        // ONE.
        for (const Key& k : keys)
            if (std::strncmp(line, k.name, std::strlen(k.name)) == 0) {
                if (k.value) *k.value = value;
                break;
            }
    }
    std::fclose(f);
    // Out of range falls to 0, not to the nearest bound: 5 gives 0 rather than 4.
    if (r.sunshots < 0 || r.sunshots >= 5) r.sunshots = 0;
    return r;
}
