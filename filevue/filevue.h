// The help viewer.
#pragma once

void show_help();
void show_text_file(const char* name);
