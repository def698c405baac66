// Popup windows over the 256-colour screen: three slots, layout in font
// cells, the screen under a box saved at its first draw and put back at
// close, and the caller's text state and keyboard handler with it.
#include "popup/popup.h"

#include "diag/abort.h"
#include "image/vgazip.h"
#include "input/keyboard.h"
#include "platform/pc.h"
#include "text/font.h"
#include "text/text.h"
#include "video/modes.h"

#include <cstring>

// A caller works through a slot number: popup_open hands it out, the setters fill the record,
// popup_draw lays the box out and paints it, popup_hit_button maps a click to a button, and
// popup_close undoes it all. Lines, buttons and colours must be set before the first draw, since
// layout and button rectangles are computed only there. The record owns copies of its texts until
// it closes. Text state is pushed at open and popped at close, so popups must nest. The setters
// ignore a number that names no open popup; popup_close ends the program on one.
popup_record popups[POPUP_SLOTS];
uint16_t popup_cell_width = 8, popup_cell_height = 8;

namespace {

// The open popup n, or null for a number that names none.
popup_record* open_slot(int16_t n) {
    if (n < 0 || n >= POPUP_SLOTS || !popups[n].in_use) return nullptr;
    return &popups[n];
}

// Clips to the screen, so a box larger than the screen loses its outer pixels instead of writing
// outside the surface. It writes through draw_surface, which popup_draw first points at the
// screen.
void plot(int32_t x, int32_t y, uint16_t colour) {
    if (x < 0 || y < 0 || x >= screen_width || y >= screen_height) return;
    draw_surface[y * screen_width + x] = uint8_t(colour);
}

// The copy lets a caller pass temporary text; free_strings releases it later.
char* copy_or_abort(const char* text, const char* clue) {
    char* c = mem_strdup(text);
    if (!c) {
        ab_setclue(clue);
        ab_exit(AB_NOMEM);
    }
    return c;
}

// The count must cover only entries already filled in; a null list, as in a popup without lines or
// buttons, is left alone.
void free_strings(char** list, uint16_t count) {
    if (!list) return;
    for (uint16_t i = 0; i < count; ++i) mem_free(list[i]);
    mem_free(list);
}

}  // namespace

int16_t popup_open() {
    popup_cell_width = glyph_width;
    popup_cell_height = glyph_height;
    int16_t n = 0;
    while (n < POPUP_SLOTS && popups[n].in_use) ++n;
    if (n == POPUP_SLOTS) {
        ab_setclue("popup_open");
        ab_exit(AB_GENERIC);
    }
    popup_record& p = popups[n];
    // Clears whatever the slot's last user left; the null saved_screen is what lets the first
    // popup_draw paint.
    p = popup_record{};
    p.in_use = 1;
    p.saved_surface = draw_surface;
    p.line_color = 14;
    p.fill_color = 1;
    p.frame_color = 15;
    // Read before kbd_restore takes the handler out, so that popup_close reinstalls it only for a
    // caller that had it.
    p.kbd_was_installed = kbd_installed;
    p.default_button = -1;
    p.place_pointer = 1;
    kbd_restore();
    draw_surface = screen_surface;
    text_state_push();
    return n;
}

void popup_add_line(int16_t n, const char* text) {
    popup_record* p = open_slot(n);
    if (!p) return;
    auto* grown = static_cast<char**>(mem_realloc(p->lines, uint32_t(p->line_count + 1) * sizeof(char*)));
    if (!grown) ab_exit(AB_NOMEM);
    // Stored before the text is copied, because the old array may have moved; the count goes up
    // only once the new entry is filled.
    p->lines = grown;
    p->lines[p->line_count] = copy_or_abort(text ? text : "", "popup_add_line");
    ++p->line_count;
}

void popup_set_buttons(int16_t n, int16_t count, const char* const* labels) {
    popup_record* p = open_slot(n);
    if (!p) return;
    // A second call replaces the first one's buttons instead of leaking them.
    free_strings(p->button_labels, p->button_count);
    mem_free(p->button_rects);
    p->button_labels = nullptr;
    p->button_rects = nullptr;
    p->button_count = 0;
    if (count <= 0 || !labels) return;
    p->button_labels = static_cast<char**>(mem_calloc(uint32_t(count), sizeof(char*)));
    p->button_rects = static_cast<rect_t*>(mem_calloc(uint32_t(count), sizeof(rect_t)));
    if (!p->button_labels || !p->button_rects) ab_exit(AB_NOMEM);
    for (int16_t i = 0; i < count; ++i) {
        p->button_labels[i] = labels[i] ? copy_or_abort(labels[i], "popup_set_buttons") : nullptr;
        p->button_rects[i] = rect_t{};
        // Counted as they are made, so a close after a failed copy frees only those.
        p->button_count = uint16_t(i + 1);
    }
}

// The index is not checked here but against button_count at the first draw, so it may be set
// before the buttons; one out of range leaves the pointer where it is.
void popup_set_default(int16_t n, int16_t index) {
    if (popup_record* p = open_slot(n)) p->default_button = index;
}

void popup_set_fill(int16_t n, uint16_t colour) {
    if (popup_record* p = open_slot(n)) p->fill_color = colour;
}

// Sizes the box from its longest line or its button row, with two cells between buttons and one
// cell of margin at each side, then centres it. With 8 x 8 cells, the exit question has a longest
// line of 21 and a button row of 3 + 2 + 2 = 7, giving 23 cells or 184 pixels across, and 2 + 2 +
// 3 = 7 rows or 56 pixels down, at (68, 72).
void popup_layout(popup_record& p) {
    int32_t cw = popup_cell_width, ch = popup_cell_height;
    int32_t widest = 0;
    for (uint16_t i = 0; i < p.line_count; ++i)
        if (p.lines[i] && text_len(p.lines[i]) > widest) widest = text_len(p.lines[i]);
    if (p.button_count) {
        int32_t row = 2 * (p.button_count - 1);
        for (uint16_t i = 0; i < p.button_count; ++i) row += text_len(p.button_labels[i]);
        if (row > widest) widest = row;
    }
    int32_t cells = widest + 2 > 12 ? widest + 2 : 12;
    p.box_width = uint16_t(cells * cw);
    int32_t rows = p.line_count + 2 + (p.button_count ? 3 : 0);
    p.box_height = uint16_t(rows * ch);
    p.box_x = int16_t((screen_width - int32_t(p.box_width)) / 2);
    p.box_y = int16_t((screen_height - int32_t(p.box_height)) / 2);
}

void popup_frame(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t colour, rect_t* rect) {
    for (int32_t c = x + 1; c <= x + w - 2; ++c) {
        plot(c, y, colour);
        plot(c, y + h - 1, colour);
    }
    for (int32_t r = y + 1; r <= y + h - 2; ++r) {
        plot(x, r, colour);
        plot(x + w - 1, r, colour);
    }
    // The right and bottom edges are inclusive: x 129 with w 30 gives right 158.
    if (rect) *rect = rect_t{x, y, int16_t(x + w - 1), int16_t(y + h - 1)};
}

void popup_draw(int16_t n) {
    uint8_t* surface = draw_surface;
    draw_surface = screen_surface;
    font_select(builtin_font);
    set_glyph_hook(nullptr);
    popup_record* p = open_slot(n);
    // saved_screen doubles as the mark that the box has been drawn.
    if (p && !p->saved_screen) {
        popup_layout(*p);
        int32_t cw = popup_cell_width, ch = popup_cell_height;
        int32_t x0 = p->box_x, y0 = p->box_y, w = p->box_width, h = p->box_height;
        // The save must come before the fill, or closing would put the box itself back.
        p->saved_screen = vgazip(p->box_x, p->box_y, int16_t(w), int16_t(h));

        for (int32_t y = y0 + 1; y <= y0 + h - 2; ++y)
            for (int32_t x = x0 + 1; x <= x0 + w - 2; ++x) plot(x, y, p->fill_color);
        popup_frame(p->box_x, p->box_y, int16_t(w), int16_t(h), p->frame_color);

        int32_t left = x0 + cw, row = y0 + ch;
        for (uint16_t i = 0; i < p->line_count; ++i) {
            if (p->lines[i]) {
                pen_x = int16_t(left);
                pen_y = int16_t(row);
                text_fg = p->line_color;
                text_printf("%s", p->lines[i]);
            }
            row += ch;
        }
        row += ch;

        if (p->button_count) {
            int32_t total = 0;
            for (uint16_t i = 0; i < p->button_count; ++i)
                if (p->button_labels[i]) total += text_len(p->button_labels[i]) + (i + 1 < p->button_count ? 2 : 0);
            // Centres the row between the margins. For "Yes" and "No" in a 184-pixel box at x 68,
            // total is 7 cells, so bx = 76 + (168 - 56) / 2 = 132, and the second label starts 5
            // cells on, at 172.
            int32_t bx = left + (w - 2 * cw - cw * total) / 2;
            for (uint16_t i = 0; i < p->button_count; ++i) {
                const char* label = p->button_labels[i];
                if (!label) continue;
                pen_x = int16_t(bx);
                pen_y = int16_t(row);
                text_fg = p->line_color;
                text_printf("%s", label);
                int32_t len = text_len(label);
                // The frame stands three pixels outside the label, and its extent becomes the
                // click area, so the padding answers too.
                popup_frame(int16_t(bx - 3), int16_t(row - 3), int16_t(len * cw + 6), int16_t(ch + 6), p->frame_color,
                            &p->button_rects[i]);
                bx += (len + 2) * cw;
            }
        }

        if (p->place_pointer) {
            p->place_pointer = 0;
            if (p->default_button >= 0 && p->default_button < p->button_count) {
                // left + right is twice the middle column, which is already in driver units: a
                // button from 169 to 190 gives 359, and halving that gives pixel 179.
                const rect_t& r = p->button_rects[p->default_button];
                // The driver counts 640 across the 320-pixel screen.
                mouse_setpos(int16_t(r.left + r.right), int16_t((r.top + r.bottom) / 2));
            }
        }
    }
    draw_surface = surface;
}

// Takes screen pixels, so a caller halves the driver's x first. The rectangles are filled in by
// popup_draw, which must have run.
int16_t popup_hit_button(int16_t n, int16_t x, int16_t y) {
    popup_record* p = open_slot(n);
    if (!p || !p->button_rects) return -1;
    // A button without a label is never drawn, and its rectangle stays
    // (0, 0, 0, 0): it must not answer a click in the corner.
    for (uint16_t i = 0; i < p->button_count; ++i)
        if (p->button_labels[i] && rect_contains(p->button_rects[i], x, y)) return int16_t(i);
    return -1;
}

void popup_close(int16_t n) {
    popup_record* p = open_slot(n);
    if (!p) {
        ab_setclue("popup_close: bad popno");
        ab_exit(AB_GENERIC);
    }
    if (p->saved_screen) {
        vgazip_restore(p->saved_screen);
        p->saved_screen = nullptr;
    }
    text_state_pop();
    if (p->kbd_was_installed) kbd_install();
    // The slot is free for the next popup_open from here; p still points at its record, so the
    // strings can be released below.
    p->in_use = 0;
    draw_surface = p->saved_surface;
    free_strings(p->lines, p->line_count);
    free_strings(p->button_labels, p->button_count);
    mem_free(p->button_rects);
    p->lines = nullptr;
    p->button_labels = nullptr;
    p->button_rects = nullptr;
    p->line_count = 0;
    p->button_count = 0;
}
