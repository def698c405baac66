// The title screen and its key dispatch; never returns.
#pragma once

[[noreturn]] void title_loop();
void title_draw();
