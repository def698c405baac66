// The title lettering drawn at the start of a match. Placeholder: empty.
#include "game/match.h"

const int16_t logo_strokes[121] = {-1};
