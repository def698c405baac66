// The setup screen, drawn in full after every key through the text console.
// Items are screen rows 5 to 15; items 3 and 4 are empty rows the selection
// steps over.
#include "game/setup.h"

#include "game/draw.h"
#include "input/keyboard.h"
#include "platform/conio.h"
#include "platform/pc.h"
#include "video/modes.h"

// Edits the game settings on a text screen and leaves the live ones alone until the player
// accepts. setup_screen loads setup_copy from settings and loops: setup_draw repaints everything
// from that copy, then one key moves the selection, alters a field through change, or ends the
// loop. Drawing and changing both work from ITEM_ROWS, so a row there defines an item's text,
// range and target field.
game_settings setup_copy;

namespace {

constexpr int16_t ITEMS = 11;
constexpr int16_t GAP_FIRST = 3, GAP_LAST = 4;
constexpr int16_t ITEM_SUN = 5;
constexpr int16_t GRAVITY_STEPS[4] = {0, 10, 25, 75};  // "None", "Wimpy", "Strong", "Black Hole"

constexpr uint8_t ATTR_TITLE = 12, ATTR_LABEL = 10, ATTR_CHOSEN = 31, ATTR_VALUE = 11;
constexpr uint8_t ATTR_HELP = 14, ATTR_KEYS = 9, ATTR_MARKER = 15;

const char SHIP_HELP[] = "Asteroid: fast ship, 4 slow shots.  Pitchfork: slow ship, 5 fast shots";

struct item_row {
    const char* label;         // printed with the player number for the ship rows
    const char* help;
    // A pointer to member lets draw_item and change reach any int16_t setting by the same path;
    // null marks an empty row, which change leaves alone.
    int16_t game_settings::*field;
    // Both ends can be chosen, so names and columns need high - low + 1 entries: -1 to 1 takes
    // three.
    int16_t low, high;
    const char* const* names;  // null: the number itself, "%2u" every 3 columns
    const int16_t* columns;
};

const char* const VIDEO_NAMES[] = {"320x200x16", "640x480x16", "800x600x16"};
const int16_t VIDEO_COLUMNS[] = {30, 43, 56};
const char* const SHIP_NAMES[] = {"Asteroids", "Pitchfork"};
const int16_t SHIP_COLUMNS[] = {30, 41};
const char* const SUN_NAMES[] = {"Absent", "Present"};
const int16_t SUN_COLUMNS[] = {30, 39};
const char* const GRAVITY_NAMES[] = {"None", "Wimpy", "Strong", "Black Hole"};
const int16_t GRAVITY_COLUMNS[] = {30, 39, 48, 57};
const char* const SIGN_NAMES[] = {"Negative", "Neutral", "Positive"};
const int16_t SIGN_COLUMNS[] = {30, 39, 48};
const char* const EDGE_NAMES[] = {"Wrap", "Bounce", "Stop", "Graze"};
const int16_t EDGE_COLUMNS[] = {30, 38, 46, 54};

// The position in the table is the item number: it fixes the screen row and, for items 1 and 2,
// the player number printed in the label.
const item_row ITEM_ROWS[ITEMS] = {
    {"      Video Resolution:", "Select which video mode you want.  Lower resolutions run faster.",
     &game_settings::vidmode, 1, 3, VIDEO_NAMES, VIDEO_COLUMNS},
    {"      Player #%u Ship Type:", SHIP_HELP, &game_settings::one, 1, 2, SHIP_NAMES, SHIP_COLUMNS},
    {"      Player #%u Ship Type:", SHIP_HELP, &game_settings::two, 1, 2, SHIP_NAMES, SHIP_COLUMNS},
    {nullptr, "", nullptr, 0, 0, nullptr, nullptr},
    {nullptr, "", nullptr, 0, 0, nullptr, nullptr},
    {"      Sun Status:", "Do you want the sun on screen?", &game_settings::sunon, 0, 1, SUN_NAMES, SUN_COLUMNS},
    {"      Gravity:", "How strong is the sun's attraction/repulsion?  (Sun must be present)",
     &game_settings::grav_level, 0, 3, GRAVITY_NAMES, GRAVITY_COLUMNS},
    {"      Gravity Sign:", "Does the sun attract or repel? (Sun must be present)", &game_settings::gravsign, -1, 1,
     SIGN_NAMES, SIGN_COLUMNS},
    {"      Shot Gravity Factor:", "How much more does gravity affect shots versus ships?",
     &game_settings::shotwarp, 0, 10, nullptr, nullptr},
    {"      Edge Action:", "What to do when your ship gets near the edge", &game_settings::edge, 1, 4, EDGE_NAMES,
     EDGE_COLUMNS},
    {"      Solar Flares (Shots):", "How many shots can the sun fire at one time?", &game_settings::sunshots, 0, 5,
     nullptr, nullptr},
};

void draw_item(int16_t item) {
    const item_row& it = ITEM_ROWS[item];
    if (!it.label) return;
    con_gotoxy(1, item + 5);
    con_textattr(ATTR_LABEL);
    con_cprintf(it.label, unsigned(item));  // only the ship rows have a %u: items 1 and 2
    int16_t current = setup_copy.*it.field;
    // k counts from the low end while value is the setting itself: for the gravity sign, k = 0
    // stands for -1 at column 30. A current value outside the range leaves every choice
    // unhighlighted.
    for (int16_t k = 0; k <= it.high - it.low; ++k) {
        int16_t value = int16_t(it.low + k);
        con_textattr(value == current ? ATTR_CHOSEN : ATTR_VALUE);
        if (it.names) {
            con_gotoxy(it.columns[k], item + 5);
            con_cputs(it.names[k]);
        } else {
            con_gotoxy(30 + 3 * value, item + 5);
            con_cprintf("%2u", unsigned(value));
        }
    }
}

// Left (-1) or Right (+1) on the selected item: one step, wrapping at both
// ends. A value from a hand-edited file outside the range walks back one
// step per key, or wraps once it passes the far end.
void change(int16_t item, int dir) {
    const item_row& it = ITEM_ROWS[item];
    if (!it.field) return;
    int16_t& v = setup_copy.*it.field;
    // Any nonzero value goes to 0 in one key, whichever direction was pressed.
    if (item == ITEM_SUN) {
        v = v == 0 ? 1 : 0;
        return;
    }
    // Held in an int, so a step past the int16_t limits still compares correctly. Video mode 3
    // plus 1 gives 4, above high, and becomes 1.
    int next = v + dir;
    if (dir < 0 && next < it.low) next = it.high;
    if (dir > 0 && next > it.high) next = it.low;
    v = int16_t(next);
}

// Puts the copy in force, then saves. On a mode change the old graphics are freed while settings
// still holds the old mode, and set up again only once the new one is stored.
void accept() {
    setup_copy.gravity = GRAVITY_STEPS[setup_copy.grav_level & 3];
    // The sun's pull reads gravity_f, so it has to change together with gravity.
    setup_copy.gravity_f = double(setup_copy.gravity);
    if (setup_copy.vidmode != settings.vidmode) {
        bpgraf_free();
        settings = setup_copy;
        bpgraf_init();  // the game graphics in the new mode at once
    } else {
        settings = setup_copy;
    }
    settings_write();
}

}  // namespace

void setup_draw(int16_t item) {
    Regs r;
    r.ax = 0x0003;  // 80 x 25 colour text, cleared
    int_call(0x10, r);
    con_textattr(ATTR_TITLE);
    con_gotoxy(31, 1);
    con_cputs("B L I P   S E T U P");
    for (int16_t i = 0; i < ITEMS; ++i) draw_item(i);
    con_textattr(ATTR_HELP);
    con_gotoxy(1, 18);
    con_cprintf("%-80.80s", item >= 0 && item < ITEMS ? ITEM_ROWS[item].help : "");
    con_textattr(ATTR_KEYS);
    con_gotoxy(1, 20);
    con_cputs("[Up], [Down], [Left], [Right]; [Enter] to accept, [Esc] to quit");
    con_gotoxy(1, 21);
    con_cputs("For additional setup, you may edit the BP.INI file by hand.");
}

void setup_screen() {
    con_clrscr();
    setup_copy = settings;
    int16_t g = setup_copy.gravity;
    // Picks the highest step not above the gravity in force, the reverse of accept: 30 shows as
    // level 2, and accepting then stores 25. The limits have to match GRAVITY_STEPS.
    setup_copy.grav_level = g >= 75 ? 3 : g >= 25 ? 2 : g >= 10 ? 1 : 0;
    int16_t item = 0;
    for (;;) {
        setup_draw(item);
        // Drawn after the rows, because each label starts with six blanks that would wipe the
        // marker out.
        con_textattr(ATTR_MARKER);
        con_gotoxy(1, item + 5);
        con_cputs("--->");
        con_gotoxy(80, 25);
        switch (get_key()) {
            case KEY_ENTER:
            case KEY_F10:
                accept();
                return;
            case KEY_ESC:
                return;
            case KEY_SPACE:
            case KEY_DOWN:
                item = item + 1 == ITEMS ? 0 : item + 1;
                // From 2 the step gives 3, which becomes 5; KEY_UP mirrors it, 5 to 4 to 2, so the
                // selection never rests on an empty row.
                if (item == GAP_FIRST) item = GAP_LAST + 1;
                break;
            case KEY_UP:
                item = item == 0 ? ITEMS - 1 : item - 1;
                if (item == GAP_LAST) item = GAP_FIRST - 1;
                break;
            case KEY_HOME:
            case KEY_PGUP:
                item = 0;
                break;
            case KEY_END:
            case KEY_PGDN:
                item = ITEMS - 1;
                break;
            case KEY_LEFT:
                change(item, -1);
                break;
            case KEY_RIGHT:
                change(item, +1);
                break;
            default:
                break;
        }
    }
}
