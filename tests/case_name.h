// Readable, stable names for the cases of a parameterised table, built from
// the case's own fields (test names take letters, digits and underscores).
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

// "ESC held" -> "ESC_held": every run of other characters becomes one underscore.
inline std::string case_name(std::string_view what) {
    std::string name;
    for (char c : what) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

// -3 -> "minus3", 19.9 -> "19p9", 1e+18 -> "1e18".
inline std::string case_number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    std::string name;
    for (const char* p = text; *p; ++p) {
        if (*p == '-')
            name += "minus";
        else if (*p == '.')
            name += 'p';
        else if (*p != '+')
            name += *p;
    }
    return name;
}
