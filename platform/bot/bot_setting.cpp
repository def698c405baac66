// BLIP_BOT: which seats the computer takes, and how well it plays.
#include "platform/bot/bot.h"

namespace {

// Reads the setting's text part by part, split at commas and then at the first colon, and fills a
// BotSetting from it. Strengths are looked up by comparing with the names the naming function
// gives, so both directions share one spelling. The first problem ends the parse with a message
// quoting the text, and out may by then hold an earlier seat.
std::string shown(const char* v) {
    std::string s(v);
    if (s.size() > 60) s = s.substr(0, 60) + "...";
    return "'" + s + "'";
}

}  // namespace

const char* bot_strength_name(BotStrength s) {
    switch (s) {
        case BotStrength::easy: return "easy";
        case BotStrength::normal: return "normal";
        case BotStrength::hard: return "hard";
        default: return "random";
    }
}

// The match is exact, and "random" is refused because the loop does not try it; out keeps its
// value when nothing matches.
bool bot_strength_parse(const std::string& name, BotStrength& out) {
    for (BotStrength s : {BotStrength::easy, BotStrength::normal, BotStrength::hard})
        if (name == bot_strength_name(s)) {
            out = s;
            return true;
        }
    return false;
}

bool bot_setting_parse(const char* value, BotSetting& out, std::string& error) {
    out = BotSetting{};
    const std::string usage = "expected SEAT[:STRENGTH][,SEAT[:STRENGTH]] (seat 1 or 2; strength easy, normal or hard)";
    std::string v(value ? value : "");
    if (v.empty() || v.size() > 40) {
        error = "BLIP_BOT: " + usage + ", got " + shown(v.c_str());
        return false;
    }
    size_t start = 0;
    int parts = 0;
    // The <= lets a trailing comma yield one more, empty part: for "1," start becomes 2, the
    // text's size, and the empty seat is refused.
    while (start <= v.size()) {
        size_t comma = v.find(',', start);
        std::string part = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        ++parts;
        std::string seat = part.substr(0, part.find(':'));
        std::string strength = part.find(':') == std::string::npos ? "normal" : part.substr(part.find(':') + 1);
        BotStrength s;
        if (parts > 2 || (seat != "1" && seat != "2")) {
            error = "BLIP_BOT: " + usage + ", got " + shown(value) + " (no seat " + shown(seat.c_str()) + ")";
            return false;
        }
        if (!bot_strength_parse(strength, s)) {
            error = "BLIP_BOT: " + usage + ", got " + shown(value) + " (no strength " + shown(strength.c_str()) + ")";
            return false;
        }
        int i = seat[0] - '1';
        if (out.seated[i]) {
            error = "BLIP_BOT: seat " + seat + " is named twice in " + shown(value);
            return false;
        }
        out.seated[i] = true;
        out.strength[i] = s;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}
