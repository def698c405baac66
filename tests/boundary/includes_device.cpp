// Compiled with the program's include paths by the program_includes_no_device
// test: a program file cannot reach a device header, so this must not compile.
#include "game/draw.h"
#include "platform/pc.h"
#include "platform/devices/sb.h"
