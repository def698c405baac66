// The setup screen. Placeholder until the setup screen is built.
#include "game/setup.h"

void setup_screen() {}
