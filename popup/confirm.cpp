// The exit confirmation. Placeholder until popups are built: ESC quits at once.
#include "popup/confirm.h"

#include "diag/abort.h"

void confirm_exit() { ab_exit(AB_NORMAL); }
