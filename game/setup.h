// The setup screen (F2).
#pragma once

void setup_screen();
