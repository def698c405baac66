// blip.cfg: read at every start, then written back whole in a fixed order
// with a comment on every line, so a missing file is created and a
// hand-edited one is normalised.
#include "game/settings.h"

#include "diag/abort.h"
#include "input/keyboard.h"
#include "platform/dos.h"

#include <cstring>

game_settings settings;

namespace {

const char CFG_NAME[] = "blip.cfg";

// The keys in the order they are tried. Only the key's own length is
// compared, so ONEX=2 counts as ONE; the order decides GRAVITY before GRAVSIGN.
struct key_entry {
    const char* key;
    int16_t game_settings::*field;
};
const key_entry KEYS[] = {
    {"GRAVITY", &game_settings::gravity},   {"GRAVSIGN", &game_settings::gravsign},
    {"DAMPING", &game_settings::damping},   {"SUNON", &game_settings::sunon},
    {"SUNDIAM", &game_settings::sundiam},   {"SUNSIZE", &game_settings::sunsize},
    {"SUNSHOTS", &game_settings::sunshots}, {"EDGE", &game_settings::edge},
    {"SHOTWARP", &game_settings::shotwarp}, {"VIDMODE", &game_settings::vidmode},
    {"BGCOLOR", &game_settings::bgcolor},   {"HYPER", &game_settings::hyper},
    {"ONE", &game_settings::one},           {"TWO", &game_settings::two},
};


void upper_case(char* s) {
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = char(*s - 'a' + 'A');
}

// One line (or one 254-character piece of a longer line) of the file.
// Returns true when it named no key: the player has been told and must answer.
bool take_line(char* line) {
    upper_case(line);
    if (char* lf = std::strchr(line, '\n')) *lf = 0;
    const char* eq = std::strchr(line, '=');
    if (!eq) return false;  // blank lines and comments
    int16_t value = dos_atoi(eq + 1);
    for (const key_entry& k : KEYS) {
        if (std::strncmp(line, k.key, std::strlen(k.key)) != 0) continue;
        // Only 0..4 flare slots stand in the file: even a 5 chosen on the setup
        // screen comes back as 0 at the next start, a quirk kept on purpose.
        if (k.field == &game_settings::sunshots && (value < 0 || value >= 5)) value = 0;
        settings.*k.field = value;
        return false;
    }
    dos_printf("Unknown option in BP.INI file:\n\n'%s'\n\nPress any key, ESC to exit...\n", line);
    return true;
}

}  // namespace

void settings_defaults() {
    settings.sunon = 1;
    settings.sunsize = 30;
    settings.sundiam = 10;
    settings.sunshots = 3;
    settings.gravsign = 1;
    settings.gravity = 20;
    settings.damping = 950;
    settings.edge = 2;
    settings.shotwarp = 10;
    settings.vidmode = 2;
    settings.bgcolor = 0;
    settings.hyper = 0;
    settings.one = 1;
    settings.two = 2;
}

void settings_derive() {
    settings.gravity_f = double(settings.gravity);
    settings.damping_f = double(settings.damping) / 1000.0;
}

void settings_write() {
    // Written beside the old file and renamed over it, so a full disk or a
    // crash never leaves the player's settings half written.
    DFILE* f = dos_freplace(CFG_NAME, "wt");
    if (!f) return;
    // Every value but GRAVSIGN is printed unsigned: -1 comes back as 65535.
    auto u = [](int16_t v) { return unsigned(uint16_t(v)); };
    const game_settings& s = settings;
    dos_fprintf(f, "GRAVITY=%-5u  ; 0 to 100 approximately\n", u(s.gravity));
    dos_fprintf(f, "GRAVSIGN=%2d    ; -1, 0, or 1, for gravity direction\n", int(s.gravsign));
    dos_fprintf(f, "DAMPING=%-5u  ; 0 to 1000, 1000 = no damping\n", u(s.damping));
    dos_fprintf(f, "SUNON=%-5u    ; 0=off, 1=on\n", u(s.sunon));
    dos_fprintf(f, "SUNDIAM=%-5u  ; min distance of approach (affects gravity gradient)\n", u(s.sundiam));
    dos_fprintf(f, "SUNSIZE=%-5u  ; length of rays of sun\n", u(s.sunsize));
    dos_fprintf(f, "SUNSHOTS=%-5u ; how many shots can the sun fire?\n", u(s.sunshots));
    dos_fprintf(f, "EDGE=%-5u     ; 1=wrap, 2=bounce, 3=stop, 4=graze\n", u(s.edge));
    dos_fprintf(f, "SHOTWARP=%-5u ; how much more gravity affects shots than ships\n", u(s.shotwarp));
    dos_fprintf(f, "VIDMODE=%-5u  ; video mode (1=320x200, 2=640x480, 3=800x600)\n", u(s.vidmode));
    dos_fprintf(f, "BGCOLOR=%-5u  ; background color 0=BLACK, 1=BLUE, 8=DARKGRAY, etc.\n", u(s.bgcolor));
    dos_fprintf(f, "HYPER=%-5u    ; hyperspace enabled (0=no, 1=yes)\n", u(s.hyper));
    dos_fprintf(f, "ONE=%-5u      ; player 1 shiptype (1=asteroids, 2=pitchfork)\n", u(s.one));
    dos_fprintf(f, "TWO=%-5u      ; player 2 shiptype (1=asteroids, 2=pitchfork)\n", u(s.two));
    dos_fcommit(f);
}

void settings_read() {
    settings_defaults();
    if (DFILE* f = dos_fopen(CFG_NAME, "rt")) {
        char line[256];
        for (;;) {
            std::memset(line, 0, sizeof line);
            // 255: at most 254 characters; a longer line comes in pieces, each
            // taken as a line of its own. A NUL byte ends the text there.
            const char* got = dos_fgets(line, 255, f);
            if (!got || (dos_feof(f) && line[0] == 0)) break;
            if (take_line(line) && get_key() == KEY_ESC) {
                dos_fclose(f);
                ab_exit(AB_NORMAL);  // blip.cfg is left as the player wrote it
            }
            if (dos_feof(f)) break;
        }
        dos_fclose(f);
    }
    settings_write();
    settings_derive();
}
