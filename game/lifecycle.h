// The program's spine: entry, start-up with the logo screen, exit screen.
#pragma once

#include <cstdint>

extern uint32_t logo_start_tick;

void game_startup();
void logo_show();
void logo_hold();
void exit_screen();
