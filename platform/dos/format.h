// Text formatting of the DOS library (dos.cpp).
#pragma once

#include <cstdarg>
#include <string>

// vsnprintf into a string of whatever length the text needs; -1 for a bad
// format. The DOS library's and the console's formatted output share it.
int format_text(std::string& out, const char* fmt, va_list ap);
