#!/usr/bin/python3
"""Draws the editor's pictures resources/128.png ... resources/142.png, and the same pictures at
two and three times their size in resources/2x/ and resources/3x/ for HiDPI screens.

Run with Debian's python3 (python3-cairo lives there): scripts/draw_resources.py [outdir]
(or --labels DIR: each slider picture's label alone, for the tests).
Fonts: DejaVu Sans (fonts-dejavu-core) and DejaVu Sans Condensed (fonts-dejavu-extra).
Multi-frame pictures stack their frames top to bottom. Every picture is drawn in the units of its
1 x size; a larger set draws the same shapes and text through a scaled context, so edges that lie
on whole pixels at 1 x lie on whole pixels at every set's scale.
"""
import math
import os
import sys

import cairo

WIDTH, HEIGHT = 525, 244

FONT_FILES = (
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
)


def rgb(hexcode, alpha=1.0):
    h = hexcode.lstrip("#")
    return (int(h[0:2], 16) / 255.0, int(h[2:4], 16) / 255.0, int(h[4:6], 16) / 255.0, alpha)


# One palette for every picture, so the strips, switches and panel match.
GREY_TOP = rgb("#d4d5d8")
GREY_BOTTOM = rgb("#bdbfc3")
GREY_FLAT = rgb("#c9cacd")
GREY_SHADOW = rgb("#8a8c91")
GREY_DEEP = rgb("#6f7176")
GREY_LIGHT = rgb("#f4f5f6")
PANEL = rgb("#070708")
HEADER_TOP = rgb("#3d3f46")
HEADER_BOTTOM = rgb("#1d1e22")
HEADER_SHINE = rgb("#62646d")
GREEN_TOP = rgb("#3aa646")
GREEN_BOTTOM = rgb("#1d6d27")
GREEN_SHINE = rgb("#74d27c")
GREEN_INK = rgb("#0a2a0e")
WHITE = rgb("#ffffff")
DARK_RED_TOP = rgb("#a81d1d")
DARK_RED_BOTTOM = rgb("#6e0c0c")
DARK_RED = rgb("#8c1212")
DARK_RED_SHINE = rgb("#cf4a4a")
DARK_BLUE = rgb("#17236e")
DARK_BLUE_TOP = rgb("#2a3b98")
DARK_BLUE_BOTTOM = rgb("#111a56")
DARK_BLUE_SHINE = rgb("#5566c4")
INK_BLUE = rgb("#1a2a7c")
YELLOW_LINE = rgb("#e9cb1e")
OLIVE_LINE = rgb("#7f7b1f")
CYAN_LINE = rgb("#22c6d6")
BLUE_LINE = rgb("#3b70ea")
NAVY_LINE = rgb("#1f2f96")
ORANGE_TOP = rgb("#ffc247")
ORANGE = rgb("#f09c16")
ORANGE_DARK = rgb("#a8650a")
STEEL_TOP = rgb("#93a6c2")
STEEL = rgb("#6b7f9f")
STEEL_DARK = rgb("#465672")
OLIVE_BODY_TOP = rgb("#9c9a32")
OLIVE_BODY_BOTTOM = rgb("#676516")
BRIGHT_YELLOW = rgb("#fff23a")
TAB_YELLOW_TOP = rgb("#fff266")
TAB_YELLOW_BOTTOM = rgb("#e8c812")
TAB_YELLOW_EDGE = rgb("#9c8208")
TAB_GREY_TOP = rgb("#a4a7ad")
TAB_GREY_BOTTOM = rgb("#7b7e85")
TAB_GREY_EDGE = rgb("#4d5056")
PURPLE_TOP = rgb("#7a3cb0")
PURPLE_BOTTOM = rgb("#4a1e78")
PURPLE_EDGE = rgb("#2c0f4a")
PURPLE_SHINE = rgb("#a070d0")



# ---- drawing helpers: integer rectangles so every edge is a crisp pixel ----

def fill(cr, x, y, w, h, colour):
    cr.set_source_rgba(*colour)
    cr.rectangle(x, y, w, h)
    cr.fill()


def vgrad(cr, x, y, w, h, top, bottom):
    g = cairo.LinearGradient(0, y, 0, y + h)
    g.add_color_stop_rgba(0, *top)
    g.add_color_stop_rgba(1, *bottom)
    cr.set_source(g)
    cr.rectangle(x, y, w, h)
    cr.fill()


def hline(cr, x0, x1, y, colour):
    fill(cr, x0, y, x1 - x0, 1, colour)


def vline(cr, x, y0, y1, colour):
    fill(cr, x, y0, 1, y1 - y0, colour)


def frame(cr, x0, y0, x1, y1, colour):
    """1-px outline just inside (x0, y0)-(x1, y1)."""
    hline(cr, x0, x1, y0, colour)
    hline(cr, x0, x1, y1 - 1, colour)
    vline(cr, x0, y0, y1, colour)
    vline(cr, x1 - 1, y0, y1, colour)


def raised(cr, x0, y0, x1, y1, light, dark):
    """Bevel inside the rectangle: light top/left, dark bottom/right."""
    hline(cr, x0, x1, y0, light)
    vline(cr, x0, y0, y1, light)
    hline(cr, x0, x1, y1 - 1, dark)
    vline(cr, x1 - 1, y0, y1, dark)


def recess(cr, x0, y0, x1, y1, body=PANEL):
    """A panel sunk into the grey face: shadow above/left, highlight below/right."""
    hline(cr, x0 - 1, x1 + 1, y0 - 1, GREY_SHADOW)
    vline(cr, x0 - 1, y0 - 1, y1 + 1, GREY_SHADOW)
    hline(cr, x0 - 1, x1 + 1, y1, GREY_LIGHT)
    vline(cr, x1, y0, y1 + 1, GREY_LIGHT)
    fill(cr, x0, y0, x1 - x0, y1 - y0, body)


def set_font(cr, size, condensed=False):
    family = "DejaVu Sans Condensed" if condensed else "DejaVu Sans"
    cr.select_font_face(family, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    cr.set_font_size(size)
    opts = cairo.FontOptions()
    opts.set_antialias(cairo.ANTIALIAS_GRAY)
    opts.set_hint_style(cairo.HINT_STYLE_SLIGHT)
    opts.set_hint_metrics(cairo.HINT_METRICS_ON)
    cr.set_font_options(opts)


def text(cr, s, x, baseline, size, colour, align="left", condensed=False,
         shadow=None, shadow_offset=(0, 1), outline=None):
    """Draws s with its left edge, centre or right edge at x, depending on align."""
    set_font(cr, size, condensed)
    ext = cr.text_extents(s)
    if align == "centre":
        x0 = x - ext.x_advance / 2.0
    elif align == "right":
        x0 = x - ext.x_advance
    else:
        x0 = x
    x0 = round(x0)
    if outline is not None:
        cr.set_source_rgba(*outline)
        for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)):
            cr.move_to(x0 + dx, baseline + dy)
            cr.show_text(s)
    if shadow is not None:
        cr.set_source_rgba(*shadow)
        cr.move_to(x0 + shadow_offset[0], baseline + shadow_offset[1])
        cr.show_text(s)
    cr.set_source_rgba(*colour)
    cr.move_to(x0, baseline)
    cr.show_text(s)
    return x0, x0 + ext.x_advance


# ---- the control pictures, each drawable at an offset so the background can repeat them ----

# The handle (10 px wide) travels over nearly the whole width a slider shows, so a strip's label
# is drawn twice, once in each half, with LABEL_GAP free columns between the copies: the handle
# never covers part of both, and the copy away from it is always whole. Both copies sit at whole
# pixels over a background that varies only from row to row, so they are the same pixels.
HANDLE_WIDTH = 10
LABEL_GAP = HANDLE_WIDTH - 1
LABEL_SIZE = 8  # DejaVu Sans Condensed Bold
STRIP_NARROWING = 0.8  # the strips' long words, narrowed further to fit two copies
LABEL_BASELINE = 9


def set_label_font(cr, narrowing):
    set_font(cr, LABEL_SIZE, condensed=True)
    cr.set_font_matrix(cairo.Matrix(xx=LABEL_SIZE * narrowing, yy=LABEL_SIZE))
    # Unhinted outlines: with hinting, cairo's glyphs depend on which sizes the process drew
    # before, and the test that looks for the label must draw exactly these pixels again.
    opts = cr.get_font_options()
    opts.set_hint_style(cairo.HINT_STYLE_NONE)
    cr.set_font_options(opts)


def label_narrowing(cr, label, room, widest):
    """The widest narrowing up to widest at which the label's ink, with a pixel for
    antialiasing each side, fits in room columns."""
    narrowing = widest
    while True:
        set_label_font(cr, narrowing)
        if math.ceil(cr.text_extents(label).width) + 2 <= room or narrowing < 0.5:
            return narrowing
        narrowing -= 0.01


def draw_label_copy(cr, label, centre, baseline, narrowing, colour, outline=None):
    """One copy of a strip label, its ink centred on column centre, at a whole pixel."""
    set_label_font(cr, narrowing)
    ext = cr.text_extents(label)
    x0 = round(centre - ext.x_bearing - ext.width / 2.0)
    if outline is not None:
        cr.set_source_rgba(*outline)
        for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)):
            cr.move_to(x0 + dx, baseline + dy)
            cr.show_text(label)
    cr.set_source_rgba(*colour)
    cr.move_to(x0, baseline)
    cr.show_text(label)


def label_centres(left, right):
    """Centres of the two copies in columns left..right-1, and the room each has."""
    room = (right - left - LABEL_GAP) // 2
    return (left + room / 2.0, right - room / 2.0), room


def draw_labels(cr, label, left, right, baseline, colour, widest, outline=None, copies=(0, 1)):
    centres, room = label_centres(left, right)
    # The outline widens the ink by a pixel each side.
    narrowing = label_narrowing(cr, label, room - (2 if outline is not None else 0), widest)
    for i in copies:
        draw_label_copy(cr, label, centres[i], baseline, narrowing, colour, outline)


def draw_strip_body(cr, ox, oy, body_top, body_bottom, shine, border):
    """104 x 14 slider strip. Sliders show only its 103 x 13 top-left part, so the
    border is doubled at the right and bottom to stay closed when clipped."""
    fill(cr, ox, oy, 104, 14, border)
    vgrad(cr, ox + 1, oy + 1, 101, 11, body_top, body_bottom)
    hline(cr, ox + 1, ox + 102, oy + 1, shine)


RED_STRIP = (DARK_RED_TOP, DARK_RED_BOTTOM, DARK_RED_SHINE, DARK_BLUE)
BLUE_STRIP = (DARK_BLUE_TOP, DARK_BLUE_BOTTOM, DARK_BLUE_SHINE, DARK_RED)


def draw_strip(cr, ox, oy, label, colours, copies=(0, 1)):
    draw_strip_body(cr, ox, oy, *colours)
    # The body's columns 1..101.
    draw_labels(cr, label, ox + 1, ox + 102, oy + LABEL_BASELINE, WHITE, STRIP_NARROWING, copies=copies)


TAB_A = (TAB_YELLOW_TOP, TAB_YELLOW_BOTTOM, TAB_YELLOW_EDGE)
TAB_B = (TAB_GREY_TOP, TAB_GREY_BOTTOM, TAB_GREY_EDGE)

# The pictures a slider's handle moves over, by id: label, shape, colours.
LABELLED = {
    130: ("Pulse Width", "strip", RED_STRIP),
    131: ("Portamento", "strip", RED_STRIP),
    132: ("Squsaw", "strip", RED_STRIP),
    133: ("Freq Mult", "strip", RED_STRIP),
    134: ("Osc Sync", "strip", BLUE_STRIP),
    139: ("Osc-A", "tab", TAB_A),
    140: ("Osc-B", "tab", TAB_B),
    141: ("Squsomething", "strip", RED_STRIP),
}


def draw_labelled(cr, rid, ox, oy, copies=(0, 1)):
    label, shape, colours = LABELLED[rid]
    if shape == "strip":
        draw_strip(cr, ox, oy, label, colours, copies)
    else:
        draw_tab(cr, ox, oy, label, *colours, copies=copies)


def draw_unlabelled(cr, rid, ox, oy):
    _, shape, colours = LABELLED[rid]
    if shape == "strip":
        draw_strip_body(cr, ox, oy, *colours)
    else:
        draw_tab_body(cr, ox, oy, *colours)


def draw_handle(cr, ox, oy):
    """10 x 11 handle: black outline, olive body, notched yellow stripe."""
    fill(cr, ox, oy, 10, 11, rgb("#000000"))
    vgrad(cr, ox + 1, oy + 1, 8, 9, OLIVE_BODY_TOP, OLIVE_BODY_BOTTOM)
    vline(cr, ox + 1, oy + 1, oy + 10, rgb("#c4c25a"))
    vline(cr, ox + 8, oy + 1, oy + 10, rgb("#44420c"))
    fill(cr, ox + 4, oy + 1, 2, 9, BRIGHT_YELLOW)
    # Notches: the stripe is cut at its middle and at both ends.
    fill(cr, ox + 4, oy + 5, 2, 1, rgb("#3a3808"))
    fill(cr, ox + 4, oy + 1, 2, 1, rgb("#c8bc20"))
    fill(cr, ox + 4, oy + 9, 2, 1, rgb("#c8bc20"))


def draw_level_bar(cr, ox, oy):
    """104 x 14 colour bar: red, yellow, dark green, bright green, black."""
    fill(cr, ox, oy, 104, 14, DARK_BLUE)
    segments = (rgb("#e02020"), rgb("#f4d820"), rgb("#1e6e22"), rgb("#46e046"), rgb("#000000"))
    x = ox + 1
    for i, colour in enumerate(segments):
        w = 20 if i < 4 else 21
        fill(cr, x, oy + 1, w, 11, colour)
        x += w
    # Gloss on the upper half, dark fade at the foot.
    g = cairo.LinearGradient(0, oy + 1, 0, oy + 12)
    g.add_color_stop_rgba(0.0, 1, 1, 1, 0.45)
    g.add_color_stop_rgba(0.45, 1, 1, 1, 0.08)
    g.add_color_stop_rgba(0.5, 0, 0, 0, 0.0)
    g.add_color_stop_rgba(1.0, 0, 0, 0, 0.30)
    cr.set_source(g)
    cr.rectangle(ox + 1, oy + 1, 101, 11)
    cr.fill()


def draw_tab_body(cr, ox, oy, top, bottom, edge):
    """71 x 14 tab; shown clipped to 70 x 13."""
    fill(cr, ox, oy, 71, 14, edge)
    vgrad(cr, ox + 1, oy + 1, 68, 11, top, bottom)
    hline(cr, ox + 1, ox + 69, oy + 1, rgb("#ffffff", 0.55))


def draw_tab(cr, ox, oy, label, top, bottom, edge, copies=(0, 1)):
    draw_tab_body(cr, ox, oy, top, bottom, edge)
    # The body's columns 1..68, the word twice like a strip's label.
    draw_labels(cr, label, ox + 1, ox + 69, oy + LABEL_BASELINE + 1, WHITE, 1.0, outline=edge,
                copies=copies)


def draw_switch_frame(cr, ox, oy, w, h, label, colour, size):
    """One frame of a two-state switch: a light grey key with its word."""
    fill(cr, ox, oy, w, h, GREY_FLAT)
    raised(cr, ox, oy, ox + w, oy + h, GREY_LIGHT, GREY_SHADOW)
    text(cr, label, ox + w / 2.0, oy + h / 2.0 + size * 0.36, size, colour, align="centre",
         shadow=rgb("#ffffff", 0.7))


def draw_reset_arrow(cr, cx, cy, r, colour):
    """An open circle with an arrowhead at its end: start over."""
    cr.save()
    cr.new_path()  # text leaves a current point behind
    cr.set_source_rgba(*colour)
    cr.set_line_width(1.6)
    cr.arc(cx, cy, r, math.radians(-60), math.radians(230))
    cr.stroke()
    # The head at the open end, pointing along the turn.
    tip_x = cx + r * math.cos(math.radians(-60))
    tip_y = cy + r * math.sin(math.radians(-60))
    cr.move_to(tip_x + 3.2, tip_y - 1.4)
    cr.line_to(tip_x - 1.6, tip_y - 2.6)
    cr.line_to(tip_x + 0.6, tip_y + 2.6)
    cr.close_path()
    cr.fill()
    cr.restore()


def draw_reset_frame(cr, ox, oy, pressed):
    """One 64 x 16 frame of the reset button: a key with a turning arrow and its word; pressed,
    it sinks: darker face, bevel turned round, contents a pixel down and right."""
    w, h = 64, 16
    if pressed:
        vgrad(cr, ox, oy, w, h, rgb("#a4a6ab"), rgb("#b4b6ba"))
        raised(cr, ox, oy, ox + w, oy + h, GREY_DEEP, GREY_LIGHT)
        raised(cr, ox + 1, oy + 1, ox + w - 1, oy + h - 1, GREY_SHADOW, rgb("#c4c6ca"))
        shift = 1
    else:
        vgrad(cr, ox, oy, w, h, GREY_LIGHT, GREY_FLAT)
        raised(cr, ox, oy, ox + w, oy + h, WHITE, GREY_DEEP)
        raised(cr, ox + 1, oy + 1, ox + w - 1, oy + h - 1, GREY_LIGHT, GREY_SHADOW)
        shift = 0
    draw_reset_arrow(cr, ox + 12.5 + shift, oy + 8.5 + shift, 4.0, DARK_BLUE)
    text(cr, "Reset", ox + 39 + shift, oy + 12 + shift, 10, DARK_RED, align="centre",
         shadow=None if pressed else rgb("#ffffff", 0.8))


# ---- the background ----

def draw_column_numbers(cr, y, baseline, count=10):
    for i in range(count):
        text(cr, str(i + 1), 11 + 40 * i + 20, baseline, 7, GREEN_INK, align="centre", condensed=True)


def draw_green_band(cr, y0, y1, numbered=True):
    vgrad(cr, 11, y0, 400, y1 - y0, GREEN_TOP, GREEN_BOTTOM)
    hline(cr, 11, 411, y0, GREEN_SHINE)
    # Column ticks line the steps up with the fields below.
    for i in range(1, 10):
        vline(cr, 11 + 40 * i, y0 + 1, y1, rgb("#000000", 0.35))
    if numbered:
        draw_column_numbers(cr, y0, y1 - 2)


def draw_header(cr, y, tab_area):
    vgrad(cr, 11, y, 400, 13, HEADER_TOP, HEADER_BOTTOM)
    hline(cr, 11, 411, y, HEADER_SHINE)
    text(cr, "Sequence Length", 13, y + 10, 9, WHITE, shadow=rgb("#000000"))
    text(cr, "Clocks", 165, y + 10, 9, WHITE, shadow=rgb("#000000"))
    if tab_area:
        # A sunken slot for the volume tab.
        fill(cr, 336, y, 75, 13, rgb("#000000"))
        vline(cr, 336, y, y + 13, rgb("#55575e"))
        vline(cr, 337, y + 1, y + 13, rgb("#2a2b30"))


def draw_rows(cr, y0, y1, lines):
    """Black rows below the fields, split by thin coloured lines at the given y."""
    for y, colour in lines:
        hline(cr, 11, 411, y, colour)
    # Faint step dividers continue the columns of the fields.
    for i in range(1, 10):
        x = 11 + 40 * i
        for y in range(y0, y1):
            if all(y != ly for ly, _ in lines):
                fill(cr, x, y, 1, 1, rgb("#ffffff", 0.07))


def draw_side_bar(cr, y0, y1, light, body, dark):
    fill(cr, 5, y0, 5, y1 - y0, body)
    vline(cr, 5, y0, y1, light)
    vline(cr, 9, y0, y1, dark)
    hline(cr, 5, 10, y0, light)
    hline(cr, 5, 10, y1 - 1, dark)


def draw_wave_glyph(cr, x, y, w, h, colour):
    cr.set_source_rgba(*colour)
    cr.set_line_width(1.0)
    for i in range(w * 4 + 1):
        t = i / (w * 4.0)
        px = x + t * w
        py = y + h / 2.0 - math.sin(t * 2 * math.pi) * (h / 2.0 - 0.5)
        if i == 0:
            cr.move_to(px, py)
        else:
            cr.line_to(px, py)
    cr.stroke()


def draw_sequencer_panels(cr):
    # Oscillator A: y 7-80.
    recess(cr, 11, 7, 411, 80)
    draw_side_bar(cr, 7, 80, ORANGE_TOP, ORANGE, ORANGE_DARK)
    draw_header(cr, 7, tab_area=True)
    hline(cr, 11, 411, 20, YELLOW_LINE)
    draw_green_band(cr, 21, 29)
    hline(cr, 11, 411, 29, OLIVE_LINE)
    draw_rows(cr, 44, 80, [(44, YELLOW_LINE), (56, OLIVE_LINE), (68, YELLOW_LINE)])

    # Operator sequencer: y 84-122.
    recess(cr, 11, 84, 411, 122)
    draw_header(cr, 84, tab_area=False)
    hline(cr, 11, 411, 97, CYAN_LINE)
    draw_green_band(cr, 98, 107)
    hline(cr, 11, 411, 107, CYAN_LINE)

    # Oscillator B: y 127-200.
    recess(cr, 11, 127, 411, 200)
    draw_side_bar(cr, 127, 200, STEEL_TOP, STEEL, STEEL_DARK)
    draw_header(cr, 127, tab_area=True)
    draw_wave_glyph(cr, 262, 130, 7, 7, rgb("#ffffff", 0.85))
    hline(cr, 11, 411, 140, BLUE_LINE)
    draw_green_band(cr, 141, 150)
    hline(cr, 11, 411, 150, NAVY_LINE)
    draw_rows(cr, 165, 200, [(165, BLUE_LINE), (177, NAVY_LINE), (189, BLUE_LINE)])

    # The pictures the tab sliders show, so the face reads right before they draw.
    draw_tab_a(cr, 341, 7)
    draw_tab_b(cr, 341, 127)


def draw_tab_a(cr, ox, oy):
    draw_labelled(cr, 139, ox, oy)


def draw_tab_b(cr, ox, oy):
    draw_labelled(cr, 140, ox, oy)


def clipped(cr, x, y, w, h, draw):
    cr.save()
    cr.rectangle(x, y, w, h)
    cr.clip()
    draw()
    cr.restore()


# Right column: slider rectangle top, picture, groove colour below it.
RIGHT_COLUMN = (
    (7, lambda cr, x, y: draw_labelled(cr, 130, x, y), YELLOW_LINE),
    (27, lambda cr, x, y: draw_labelled(cr, 131, x, y), OLIVE_LINE),
    (47, lambda cr, x, y: draw_labelled(cr, 132, x, y), YELLOW_LINE),
    (67, lambda cr, x, y: draw_labelled(cr, 133, x, y), None),
    (87, lambda cr, x, y: draw_labelled(cr, 134, x, y), CYAN_LINE),
    (107, lambda cr, x, y: draw_level_bar(cr, x, y), None),
    (127, lambda cr, x, y: draw_labelled(cr, 130, x, y), BLUE_LINE),
    (147, lambda cr, x, y: draw_labelled(cr, 131, x, y), NAVY_LINE),
    (167, lambda cr, x, y: draw_labelled(cr, 141, x, y), BLUE_LINE),
    (187, lambda cr, x, y: draw_labelled(cr, 133, x, y), None),
)


def draw_right_column(cr):
    recess(cr, 418, 7, 521, 80)
    recess(cr, 418, 84, 521, 122)
    recess(cr, 418, 127, 521, 200)
    for top, draw, groove in RIGHT_COLUMN:
        clipped(cr, 418, top, 103, 13, lambda: draw(cr, 418, top))
        if groove is not None:
            hline(cr, 420, 519, top + 16, groove)


def draw_lower_row(cr):
    ink_shadow = rgb("#ffffff", 0.75)
    text(cr, "Arpeggimonics", 130, 212, 12, INK_BLUE, align="right", shadow=ink_shadow)
    text(cr, "Osc A is a", 335, 212, 12, INK_BLUE, align="right", shadow=ink_shadow)

    # Sunken seats for the two switches and the reset button.
    for x0, y0, x1, y1 in ((133, 202, 154, 214), (338, 202, 412, 217), (174, 201, 238, 217)):
        hline(cr, x0 - 1, x1 + 1, y0 - 1, GREY_DEEP)
        vline(cr, x0 - 1, y0 - 1, y1 + 1, GREY_DEEP)
        vline(cr, x1, y0, y1 + 1, GREY_LIGHT)
        hline(cr, x0 - 1, x1 + 1, y1, GREY_LIGHT)
    draw_switch_frame(cr, 133, 202, 21, 12, "On", DARK_RED, 9)
    draw_switch_frame(cr, 338, 202, 74, 15, "Live Input", DARK_RED, 10)
    draw_reset_frame(cr, 174, 201, pressed=False)

    # Arpeggio: dark red header band over a black row of fields.
    hline(cr, 10, 412, 216, GREY_SHADOW)
    vline(cr, 10, 216, 242, GREY_SHADOW)
    hline(cr, 10, 412, 241, GREY_LIGHT)
    vline(cr, 411, 217, 242, GREY_LIGHT)
    vgrad(cr, 11, 217, 400, 10, DARK_RED_TOP, DARK_RED_BOTTOM)
    hline(cr, 11, 411, 217, DARK_RED_SHINE)
    fill(cr, 11, 227, 400, 14, PANEL)
    label_shadow = rgb("#000000", 0.8)
    text(cr, "Sequence", 13, 225, 8, WHITE, shadow=label_shadow)
    for x in range(51, 251, 40):
        vline(cr, x, 219, 226, rgb("#000000", 0.3))
    text(cr, "Length", 295, 225, 8, WHITE, align="centre", shadow=label_shadow)
    text(cr, "Period", 345, 225, 8, WHITE, align="centre", shadow=label_shadow)
    text(cr, "Rate", 390, 225, 8, WHITE, align="centre", shadow=label_shadow)
    for x in (270, 320, 370):
        vline(cr, x, 219, 226, rgb("#000000", 0.35))

    # Tempo: measures and beats per minute.
    recess(cr, 418, 211, 521, 227)
    hline(cr, 418, 521, 211, rgb("#2a2b30"))
    text(cr, "M:", 420, 222, 8, WHITE, condensed=True)
    text(cr, "BPM:", 477, 222, 8, WHITE, align="right", condensed=True)


def draw_logo(cr):
    """Maker's badge: a red roundel with a saw-and-pulse wave, the two-tone name, a
    double rule out to the edge."""
    cx, cy, r = 427.5, 236.5, 6.5
    cr.save()
    cr.new_path()  # text leaves a current point behind
    cr.arc(cx, cy, r, 0, 2 * math.pi)
    g = cairo.LinearGradient(0, cy - r, 0, cy + r)
    g.add_color_stop_rgba(0, *DARK_RED_SHINE)
    g.add_color_stop_rgba(0.5, *DARK_RED_TOP)
    g.add_color_stop_rgba(1, *DARK_RED_BOTTOM)
    cr.set_source(g)
    cr.fill_preserve()
    cr.set_source_rgba(*rgb("#3a0606"))
    cr.set_line_width(1)
    cr.stroke()
    cr.set_source_rgba(*WHITE)
    cr.set_line_width(1.1)
    cr.move_to(cx - 4.5, cy + 2.5)
    cr.line_to(cx - 1, cy - 2.5)
    cr.line_to(cx - 1, cy + 2.5)
    cr.line_to(cx + 1.2, cy + 2.5)
    cr.line_to(cx + 1.2, cy - 2.5)
    cr.line_to(cx + 4.5, cy - 2.5)
    cr.stroke()
    cr.restore()
    emboss = rgb("#ffffff", 0.8)
    _, x = text(cr, "seq", 437, 240, 11, DARK_RED, shadow=emboss)
    _, x = text(cr, "synth", x, 240, 11, INK_BLUE, shadow=emboss)
    x = int(math.ceil(x)) + 3
    hline(cr, x, 520, 234, DARK_RED)
    hline(cr, x, 520, 235, rgb("#ffffff", 0.6))
    hline(cr, x, 520, 237, INK_BLUE)
    hline(cr, x, 520, 238, rgb("#ffffff", 0.6))


def draw_background(cr):
    vgrad(cr, 0, 0, WIDTH, HEIGHT, GREY_TOP, GREY_BOTTOM)
    # Brushed finish: alternate rows a touch lighter.
    for y in range(0, HEIGHT, 2):
        hline(cr, 0, WIDTH, y, rgb("#ffffff", 0.05))
    hline(cr, 0, WIDTH, 0, GREY_LIGHT)
    vline(cr, 0, 0, HEIGHT, GREY_LIGHT)
    hline(cr, 0, WIDTH, HEIGHT - 1, GREY_DEEP)
    vline(cr, WIDTH - 1, 0, HEIGHT, GREY_DEEP)
    draw_sequencer_panels(cr)
    draw_right_column(cr)
    draw_lower_row(cr)
    draw_logo(cr)


def draw_file_bad(cr):
    w, h = 162, 49
    fill(cr, 0, 0, w, h, PURPLE_EDGE)
    vgrad(cr, 1, 1, w - 2, h - 2, PURPLE_TOP, PURPLE_BOTTOM)
    raised(cr, 1, 1, w - 1, h - 1, PURPLE_SHINE, rgb("#361460"))
    text(cr, "File Bad!", w / 2.0, 21, 14, WHITE, align="centre", shadow=rgb("#000000", 0.6))
    text(cr, "I'm sorry. Maybe.", w / 2.0, 39, 11, WHITE, align="centre", shadow=rgb("#000000", 0.6))


# ---- the table of pictures ----

# The sets the editor picks from; scales between them are cairo's downscale of the next larger.
SCALES = (1, 2, 3)


def picture(w, h, draw, scale=1):
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, w * scale, h * scale)
    cr = cairo.Context(surface)
    cr.scale(scale, scale)
    draw(cr)
    surface.flush()
    return surface


PICTURES = {
    128: (WIDTH, HEIGHT, draw_background),
    129: (10, 11, lambda cr: draw_handle(cr, 0, 0)),
    130: (104, 14, lambda cr: draw_labelled(cr, 130, 0, 0)),
    131: (104, 14, lambda cr: draw_labelled(cr, 131, 0, 0)),
    132: (104, 14, lambda cr: draw_labelled(cr, 132, 0, 0)),
    133: (104, 14, lambda cr: draw_labelled(cr, 133, 0, 0)),
    134: (104, 14, lambda cr: draw_labelled(cr, 134, 0, 0)),
    135: (21, 24, lambda cr: (draw_switch_frame(cr, 0, 0, 21, 12, "On", DARK_RED, 9),
                              draw_switch_frame(cr, 0, 12, 21, 12, "Off", DARK_BLUE, 9))),
    136: (74, 30, lambda cr: (draw_switch_frame(cr, 0, 0, 74, 15, "Live Input", DARK_RED, 10),
                              draw_switch_frame(cr, 0, 15, 74, 15, "Squ-Saw", DARK_RED, 10))),
    137: (64, 32, lambda cr: (draw_reset_frame(cr, 0, 0, pressed=False),
                              draw_reset_frame(cr, 0, 16, pressed=True))),
    138: (104, 14, lambda cr: draw_level_bar(cr, 0, 0)),
    139: (71, 14, lambda cr: draw_tab_a(cr, 0, 0)),
    140: (71, 14, lambda cr: draw_tab_b(cr, 0, 0)),
    141: (104, 14, lambda cr: draw_labelled(cr, 141, 0, 0)),
    142: (162, 49, draw_file_bad),
}


def label_alone(rid):
    """One copy of a labelled picture's label as it lies on the picture: the smallest rectangle
    holding every pixel the copy changes, and where that rectangle lies."""
    w, h, _ = PICTURES[rid]
    bare = picture(w, h, lambda cr: draw_unlabelled(cr, rid, 0, 0))
    once = picture(w, h, lambda cr: draw_labelled(cr, rid, 0, 0, copies=(0,)))
    stride = bare.get_stride()
    a, b = bare.get_data(), once.get_data()
    changed = [(x, y) for y in range(h) for x in range(w)
               if a[y * stride + 4 * x:y * stride + 4 * x + 3] != b[y * stride + 4 * x:y * stride + 4 * x + 3]]
    x0, x1 = min(x for x, _ in changed), max(x for x, _ in changed) + 1
    y0, y1 = min(y for _, y in changed), max(y for _, y in changed) + 1
    return picture(x1 - x0, y1 - y0, lambda cr: (cr.set_source_surface(once, -x0, -y0), cr.paint()))


def main():
    for path in FONT_FILES:
        if not os.path.exists(path):
            sys.exit(f"missing font {path}: install fonts-dejavu-core and fonts-dejavu-extra")
    args = sys.argv[1:]
    # --labels DIR: writes DIR/label-<id>.png, each labelled picture's label alone, for the
    # test that looks for a whole copy beside the handle.
    if args[:1] == ["--labels"] and len(args) == 2:
        os.makedirs(args[1], exist_ok=True)
        for rid in sorted(LABELLED):
            label_alone(rid).write_to_png(os.path.join(args[1], f"label-{rid}.png"))
        return
    outdir = args[0] if args else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    for scale in SCALES:
        folder = outdir if scale == 1 else os.path.join(outdir, f"{scale}x")
        os.makedirs(folder, exist_ok=True)
        for rid, (w, h, draw) in sorted(PICTURES.items()):
            picture(w, h, draw, scale).write_to_png(os.path.join(folder, f"{rid}.png"))


if __name__ == "__main__":
    main()
