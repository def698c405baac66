// Pictures and text of what the display shows, as files.
#pragma once

#include <string>

// Graphics modes: an 8-bit indexed PNG at the mode's size with the colours in
// force as its palette (256 in mode 13h, 16 in the planar modes). Text mode:
// an RGB PNG of the 720 x 400 screen. ms: the time, for blinking.
bool shot_screen(const std::string& path, unsigned long long ms, std::string& error);
// 25 lines of 80 characters (CP437 as UTF-8), a line "--", 25 lines of 80
// attributes as two hex digits each.
bool shot_text(const std::string& path, std::string& error);
std::string shot_text_string();
