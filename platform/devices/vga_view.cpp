// A read-only look at the picture of the 16-colour modes, for a player that
// watches the screen as it is shown (the computer player).
#include "platform/devices/vga.h"
#include "platform/devices/vga_state.h"

using namespace vga;

bool vga_planar_view(VgaPlanarView& view) {
    if (!current || current->text || !current->planar) return false;
    view.width = current->width;
    view.height = current->height;
    view.bytes_per_line = current->bytes_per_line;
    for (int p = 0; p < 4; ++p) view.planes[p] = planes[p];
    return true;
}
