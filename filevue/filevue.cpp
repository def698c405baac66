// The help viewer. Placeholder until the viewer is built.
#include "filevue/filevue.h"

void show_help() {}
void show_text_file(const char*) {}
