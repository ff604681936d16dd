#!/usr/bin/env python3
"""End to end: what a user does in the plug-in's editor, opened by plughost as a Linux DAW opens it and
driven with xdotool on a private X server, checked in screenshots, in the saved state and in renders.

    editor_workflows.py WORKFLOW PLUGHOST PLUGIN.so

WORKFLOW is one of the names in WORKFLOWS. Runs itself again under its own xvfb-run, so it needs no
display; exits with 77 (skipped) when xvfb-run or xdotool is missing.
"""
import json
import os
import sys

from editor_session import (CANVAS_ORIGIN, EDITOR_SIZE, PANEL_FILL, PLACE_AT, SIDEBAR_POINT, Editor, add_unit,
                            added_units, changed_box, count_differences, fail, main, near, pixel, poll,
                            popup_buttons, read_state_document, render, read_wav, rms)

# The circuit window's bevel: the dark line on its first column and row, the light one next to it.
BORDER_DARK = (33, 33, 33)
TOOLBAR_BUTTON = 20
TOOLBAR_MARGIN = 5
TOOLBAR_BUTTONS = 3
SIDEBAR_WIDTH = 200
TOOLBAR_HEIGHT = 30


def is_panel(image, x, y):
    return near(pixel(image, x, y), PANEL_FILL)


def check_layout(image, size):
    """The sidebar, toolbar and circuit window of an editor of `size`, by their fills and edges."""
    width, height = size
    if image[:2] != size:
        fail("the editor is %dx%d, not %dx%d" % (image[0], image[1], width, height))
    # The sidebar: panel fill down to the bottom, below its buttons, up to the circuit window's bevel.
    # (Its outermost pixels are the rounded corner's and the edge's blend.)
    for y in (height - 50, height - 2):
        for x in (1, SIDEBAR_WIDTH // 2, SIDEBAR_WIDTH - 1):
            if not is_panel(image, x, y):
                fail("the sidebar at (%d, %d) is %s, not the panel fill" % (x, y, pixel(image, x, y)))
        if is_panel(image, SIDEBAR_WIDTH, y) or is_panel(image, SIDEBAR_WIDTH + 2, y):
            fail("the circuit window does not start at x = %d in row %d" % (SIDEBAR_WIDTH, y))
    # The toolbar: panel fill from the sidebar to its buttons at the right end, 30 high.
    middle = (SIDEBAR_WIDTH + width) // 2
    for y in range(0, TOOLBAR_HEIGHT):
        if not is_panel(image, middle, y) or not is_panel(image, SIDEBAR_WIDTH + 2, y):
            fail("the toolbar at row %d of the %dx%d editor is not the panel fill" % (y, width, height))
    for x in (SIDEBAR_WIDTH + 2, middle, width - 2):
        if not near(pixel(image, x, TOOLBAR_HEIGHT), BORDER_DARK, 6):
            fail("the circuit window's top edge is not at y = %d (x = %d: %s)" %
                 (TOOLBAR_HEIGHT, x, pixel(image, x, TOOLBAR_HEIGHT)))
    if not near(pixel(image, SIDEBAR_WIDTH, height // 2), BORDER_DARK, 6):
        fail("the circuit window's left edge is not at x = %d" % SIDEBAR_WIDTH)
    # Three 20 x 20 buttons side by side at the toolbar's right end, inside its margin, each with its icon.
    right = width - TOOLBAR_MARGIN
    left = right - TOOLBAR_BUTTONS * TOOLBAR_BUTTON
    centre = TOOLBAR_MARGIN + TOOLBAR_BUTTON // 2
    if not (is_panel(image, left - 1, centre) and is_panel(image, right, centre)):
        fail("the toolbar's buttons do not end %d px from its right end" % TOOLBAR_MARGIN)
    for i in range(TOOLBAR_BUTTONS):
        x0 = left + i * TOOLBAR_BUTTON
        colours = {pixel(image, x, y) for x in range(x0 + 2, x0 + TOOLBAR_BUTTON - 2)
                   for y in range(TOOLBAR_MARGIN + 2, TOOLBAR_MARGIN + TOOLBAR_BUTTON - 2)}
        if any(near(c, PANEL_FILL, 1) for c in colours) or max(map(sum, colours)) - min(map(sum, colours)) < 120:
            fail("toolbar button %d at x = %d shows no icon on its face" % (i + 1, x0))
    # The tab header: the "Build" caption on the active tab, the "Editor" tab beside it.
    for name, x0, x1 in (("Build", 30, 70), ("Editor", 76, 134)):
        if all(is_panel(image, x, 15) for x in range(x0, x1)):
            fail("no %s tab in the sidebar's header" % name)


def layout(plughost, plugin, work):
    editor = Editor(plughost, plugin, work=work)
    editor.until(lambda image: check_layout(image, EDITOR_SIZE))
    # Narrower than the minimum: the editor widens itself to 800 and lays out for 800 x 900; the host's
    # window follows.
    for asked, taken in (((700, 900), (800, 900)), ((500, 400), (800, 600)), ((900, 650), (900, 650))):
        editor.resize(*asked)

        def resized():
            # No input after the resize: the editor draws the new size by itself.
            check_layout(editor.shot("resized-%dx%d.png" % asked), taken)
        poll(resized)
    editor.close()
    print("layout holds at 1000x700, 800x900 (from 700x900), 800x600 (from 500x400) and 900x650")


# A unit widget's rows, from its corner on the canvas: the title, then one 15 px row per port, inputs
# on the left and outputs on the right of a unit 60 px wide.
FIRST_ROW = 31
UNIT_TITLE = (30, 9)
UNIT_SIZE = (60, 45)  # the smallest of them, the output unit
INPUT_X = 20
OUTPUT_X = 50
CHORD = "60:0:100,64:0:100,67:0:100"  # held for the whole session
CHORD_VOICES = 3
# The basic oscillator's page on the Editor tab, top to bottom: gain (box, slider), phase (box, slider),
# unipolar (check box), semi (box, slider), oct (int box), waveform (combo box).
GAIN_SLIDER = (176, 124)   # its knob at the default 1
GAIN_HALF = (105, 124)     # the middle of its track
UNIPOLAR_BOX = (35, 230)
OCT_BOX = (105, 349)
WAVEFORM_COMBO = (105, 397)
SQUARE = 3                 # the fourth item: Saw, Sine, Tri, Square
LIVE_TAIL = 8192           # samples at the end of the session, after the edits


def screen_point(unit, dx, dy):
    return CANVAS_ORIGIN[0] + unit["x"] + dx, CANVAS_ORIGIN[1] + unit["y"] + dy


def wire(editor, document, source, target):
    """Drags a wire from the first output of unit `source` to the first input of unit `target`."""
    units = document["gui"]["circuit"]["units"]
    editor.drag(screen_point(units[source], OUTPUT_X, FIRST_ROW), screen_point(units[target], INPUT_X, FIRST_ROW))


def expect_connections(editor, expected, state):
    """Polls the session's saved state (kept at `state`) until its connections are the expected ones."""
    def check(document, _image):
        if document["synth"]["circuit"]["connections"] != expected:
            fail("the drag made the connections %s, not %s" % (document["synth"]["circuit"]["connections"], expected))
    editor.until(check, state)


def mean(values):
    return sum(values) / len(values)


def rising_crossings(values):
    """How often the signal rises through its mean: its periods."""
    centre = mean(values)
    return sum(1 for a, b in zip(values, values[1:]) if a < centre <= b)


def parameter(document, uid, pid):
    return document["synth"]["circuit"]["units"][uid]["parameters"][str(pid)]["value"]


def wired_oscillator(plughost, plugin, work, at):
    """Saves work/wired.chunk: a basic oscillator put down at `at` and wired to the output; returns its id."""
    editor = Editor(plughost, plugin, work=work, notes="none")
    placed = add_unit(editor, "Oscillators", 0, at)
    uid = added_units(placed)[0]
    wire(editor, placed, uid, "1")
    expect_connections(editor, [{"from": [int(uid), 0], "to": [1, 0]}], os.path.join(work, "wired.chunk"))
    editor.close()
    return uid


def still(editor):
    """A screenshot once the editor has stopped changing: the same twice running."""
    last = [None]

    def same():
        image = editor.shot()
        if image != last[0]:
            last[0] = image
            fail("the editor is still changing")
        return image
    return poll(same)


def edit_parameters(plughost, plugin, work):
    path = lambda name: os.path.join(work, name)
    uid = wired_oscillator(plughost, plugin, work, PLACE_AT)

    # A circuit with nothing connected sounds in no voice, so notes held before the wire would all
    # share one voice: the chord starts in a session that opens with the wired state.
    editor = Editor(plughost, plugin, work=work, load=path("wired.chunk"), notes=CHORD, out=path("live.wav"))
    opened = still(editor)
    wired = read_state_document(path("wired.chunk"))
    editor.click(screen_point(wired["gui"]["circuit"]["units"][uid], UNIT_TITLE[0], UNIT_TITLE[1]))

    def page_shown(page):
        # The click brought the Editor tab to the front, with the unit's page and its title.
        if all(near(pixel(page, x, 48), pixel(opened, x, 48), 2) for x in range(25, 75)):
            fail("clicking the unit showed no page on the sidebar")
        if all(near(pixel(page, x, 48), PANEL_FILL) for x in range(25, 75)):
            fail("the unit's page has no title")
    editor.until(page_shown)
    # Kept under TALVO_E2E_KEEP as the README's picture: an oscillator wired to the output, its page shown.
    editor.shot("editor.png")

    # Each kind of control once: the check box, the slider held at the middle of its track, the number
    # box typed into, and an item of the combo box's pop-up.
    editor.click(UNIPOLAR_BOX)
    editor.move(GAIN_SLIDER)
    editor.xdotool("mousedown", 1)
    editor.move(GAIN_HALF)

    def gain_down(document, _image):
        # The knob follows the pointer smoothly: held until it has come well down from 1 toward the middle.
        if float(parameter(document, uid, 0)) >= 0.9:
            fail("the gain slider held at its middle stays at %s" % parameter(document, uid, 0))
    editor.until(gain_down, path("held.chunk"))
    editor.xdotool("mouseup", 1)
    editor.click(OCT_BOX)
    editor.key("ctrl+a")
    editor.type("1")
    editor.key("Return")

    def oct_taken(document, _image):
        if parameter(document, uid, 4) != "1":
            fail("the oct box typed 1 holds %s" % parameter(document, uid, 4))
    editor.until(oct_taken, path("typed.chunk"))
    # The picture the pop-up is found against: once nothing of the typing changes any more.
    closed = still(editor)
    editor.click(WAVEFORM_COMBO)

    def waveform_items():
        editor.move(SIDEBAR_POINT)
        items = popup_buttons(closed, editor.shot())
        if len(items) != 4:
            fail("the waveform's pop-up lists %d items, not 4" % len(items))
        return items
    editor.click(poll(waveform_items)[SQUARE])

    def edited_values(document, _image):
        values = {name: parameter(document, uid, pid) for name, pid in (("gain", 0), ("unipolar", 2), ("oct", 4),
                                                                        ("waveform", 5))}
        if not (0.4 < float(values["gain"]) < 0.9) or values["unipolar"] != "On" or values["oct"] != "1" or \
                values["waveform"] != "Square":
            fail("the edited parameters are %s, not gain between 0.4 and 0.9, unipolar On, oct 1 and Square" %
                 values)
        return values
    values = editor.until(edited_values, path("edited.chunk"))
    editor.close()
    gain = float(values["gain"])

    # The sound follows: an octave up, and every voice of the held chord took the edits while it played.
    # Without a pitch source the oscillator runs at a few hertz: long renders count enough periods.
    one_before = render(plughost, plugin, path("wired.chunk"), "60:0:4", path("one-before.wav"), 4)
    one_after = render(plughost, plugin, path("edited.chunk"), "60:0:4", path("one-after.wav"), 4)
    chord_after = render(plughost, plugin, path("edited.chunk"), CHORD.replace(":100", ":1"), path("chord-after.wav"))
    before, after = rising_crossings(one_before), rising_crossings(one_after)
    if before < 16 or abs(after / before - 2) > 0.1:
        fail("oct 1 gives %d periods, not twice the %d before" % (after, before))
    # Unipolar: a voice's square lies in 0..gain, so each voice adds gain / 2 to the mean.
    single = mean(one_after)
    if abs(single - gain / 2) > 0.05 * gain:
        fail("one voice's mean is %.3f, not half the gain %.3f" % (single, gain))
    if max(abs(c - CHORD_VOICES * v) for c, v in zip(chord_after, one_after)) > 1e-4:
        fail("the chord rendered from the edited state is not %d voices of the edited sound" % CHORD_VOICES)
    # The live chord, played since the session opened: its voices run in step (one pitch, started
    # together), so after the edits every voice lies in 0..gain and all of them peak together.
    tail = read_wav(path("live.wav"))[0][-LIVE_TAIL:]
    if min(tail) < -0.02 or not (0.9 < max(tail) / (CHORD_VOICES * gain) < 1.05):
        fail("the held chord after the edits spans %.3f..%.3f, not 0..%d voices of gain %.3f" %
             (min(tail), max(tail), CHORD_VOICES, gain))
    print("gain %.2f, unipolar, oct 1 and Square reached all %d held voices and the saved state" %
          (gain, CHORD_VOICES))


# The toolbar's buttons, left to right: Visualizers, Settings, Theme.
VISUALIZERS_BUTTON = (945, 15)
SETTINGS_BUTTON = (965, 15)
THEME_BUTTON = (985, 15)
SCOPE_AT = (600, 500)
# A window's body holds more than its fill: a caption, or a scope's axes and labels.
MIN_DRAWN_COLOURS = 8


def toggle_window(editor, button, before=None):
    """Shows a tool window with its toolbar button; returns the screenshot and the window's bounding box."""
    before = before or still(editor)
    editor.click(button)
    editor.move(SIDEBAR_POINT)

    def shown(after):
        box = changed_box(before, after, CANVAS_ORIGIN[0], CANVAS_ORIGIN[1], after[0], after[1])
        if not box:
            fail("the toolbar button at %s showed no window" % (button,))
        return after, box
    return editor.until(shown)


def drawn_colours(image, box):
    left, top, right, bottom = box
    return len({pixel(image, x, y) for y in range(top + 40, bottom - 5, 2) for x in range(left + 5, right - 5, 2)})


def scope(plughost, plugin, work):
    path = lambda name: os.path.join(work, name)
    editor = Editor(plughost, plugin, work=work, notes="none")
    before = still(editor)
    # No scope yet: the window holds its placeholder caption, not just its fill.
    shown, box = toggle_window(editor, VISUALIZERS_BUTTON, before)
    if drawn_colours(shown, box) < MIN_DRAWN_COLOURS:
        fail("the Visualizers window without a scope shows nothing in %s" % (box,))
    editor.click(VISUALIZERS_BUTTON)
    editor.until(lambda image: changed_box(before, image, *box) and fail("the Visualizers window stays open"))
    add_unit(editor, "Oscillators", 0, PLACE_AT)
    document = add_unit(editor, "Visualizers", 0, SCOPE_AT)
    oscillator, scope_unit = added_units(document)
    if document["synth"]["circuit"]["units"][scope_unit]["name"] != "scope":
        fail("the Visualizers group's first type is %r, not 'scope'" %
             document["synth"]["circuit"]["units"][scope_unit]["name"])
    wire(editor, document, oscillator, scope_unit)
    expect_connections(editor, [{"from": [int(oscillator), 0], "to": [int(scope_unit), 0]}], path("wired.chunk"))
    editor.close()

    # The same circuit with and without a note: the scope's display is all that differs.
    shots = {}
    for name, notes in (("silent", "none"), ("playing", "60:0:100")):
        editor = Editor(plughost, plugin, work=work, load=path("wired.chunk"), notes=notes)
        shots[name], box = toggle_window(editor, VISUALIZERS_BUTTON)
        editor.close()
        if box[2] - box[0] < 300:
            fail("the Visualizers window is %d px wide, too narrow for a scope" % (box[2] - box[0]))
    left, top, right, bottom = box
    differing = count_differences(shots["silent"], shots["playing"], left, top, right + 1, bottom + 1)
    if differing < 200:
        fail("the scope's display differs in only %d pixels between a held note and none" % differing)
    print("the Visualizers window shows its placeholder, then a scope whose display changes (%d px) with a note" %
          differing)


# The Settings window's fields, top to bottom, in the column right of their labels (the "Show FPS" check
# box lies left of it): Grid Style, Wire Style, Grid spacing, Window width, Window height, Max voices,
# Internal buffer size, Voice Stealing.
SETTINGS_FIELDS = 8
GRID_ROW, WIDTH_ROW, HEIGHT_ROW, VOICES_ROW, BUFFER_ROW, STEALING_ROW = 2, 3, 4, 5, 6, 7
FIELD_INSET = 40  # the column of the fields, left of the window's right edge and its shadow
WINDOW_HEADER = 40  # its title row and its shadow above it, from the top of what the window changes
FIELD_CONTRAST = 12
NEWEST = 1  # the steal policies: Oldest, Newest, Highest, Lowest
SETTINGS = {"grid_spacing": 25, "max_voices": 2, "window_height": 750, "window_width": 1100}
BUFFER_SIZE = "16"
SETTINGS_PLACE_AT = (400, 600)  # clear of the Settings window


def toolbar_button(width, index):
    """The centre of the toolbar's index-th button (Visualizers, Settings, Theme) in an editor `width` wide."""
    return (width - TOOLBAR_MARGIN - (TOOLBAR_BUTTONS - index) * TOOLBAR_BUTTON + TOOLBAR_BUTTON // 2,
            TOOLBAR_MARGIN + TOOLBAR_BUTTON // 2)


def form_fields(image, box, count=None, inset=FIELD_INSET):
    """The centres of a form window's fields, top to bottom, in the column `inset` left of its right edge:
    the runs of rows well brighter or darker than the window's translucent fill (which lets the canvas's grid
    show).
    Exactly `count` of them, or at least one."""
    left, top, right, bottom = box
    x = right - inset
    level = lambda y: sum(pixel(image, x, y)) / 3
    fill = level(top + WINDOW_HEADER)
    found = []
    for y in range(top + WINDOW_HEADER, bottom - 2):
        if abs(level(y) - fill) > FIELD_CONTRAST:
            if found and y - found[-1][1] <= 3:  # split by a caption's letter
                found[-1] = (found[-1][0], y + 1)
            else:
                found.append((y, y + 1))
    found = [band for band in found if band[1] - band[0] > 15]
    if len(found) != count if count else not found:
        fail("found %d fields in the window at %s, not %s" % (len(found), box, count or "some"))
    return [(x, (t + b) // 2) for t, b in found]


def same_field(a, a_centre, b, b_centre, half=(30, 8)):
    """Whether two fields show the same value: their middles differ in a few pixels at most, a little more
    than the canvas's grid showing through (the windows' edges are found to a pixel or two)."""
    def differing(shift):
        return sum(1 for dy in range(-half[1], half[1]) for dx in range(-half[0], half[0])
                   if not near(pixel(a, a_centre[0] + dx, a_centre[1] + dy),
                               pixel(b, b_centre[0] + dx + shift[0], b_centre[1] + dy + shift[1]), 24))
    return min(differing((sx, sy)) for sx in range(-2, 3) for sy in range(-2, 3)) < 10


def enter_number(editor, field, text):
    editor.click(field)
    editor.key("ctrl+a")
    editor.type(text)
    editor.key("Return")


def unit_width(image, corner):
    """The width of a unit widget's title row, from its corner on the screen."""
    x = corner[0] + 1
    while x < image[0] - 1 and near(pixel(image, x, corner[1] + 1), pixel(image, corner[0] + 2, corner[1] + 2), 12):
        x += 1
    return x - corner[0] + 1


def settings(plughost, plugin, work):
    path = lambda name: os.path.join(work, name)
    uid = wired_oscillator(plughost, plugin, work, SETTINGS_PLACE_AT)

    # Opened with the wired state, no unit has the focus whose mark would change with the window's.
    editor = Editor(plughost, plugin, work=work, notes="none", load=path("wired.chunk"))
    defaults, box = toggle_window(editor, toolbar_button(EDITOR_SIZE[0], 1))
    fields = form_fields(defaults, box, SETTINGS_FIELDS)

    # The engine rows first, then the grid, then the window's size, which moves nothing of the window.
    enter_number(editor, fields[VOICES_ROW], str(SETTINGS["max_voices"]))
    enter_number(editor, fields[BUFFER_ROW], BUFFER_SIZE)
    closed = still(editor)
    editor.click(fields[STEALING_ROW])

    def policies():
        editor.move(SIDEBAR_POINT)
        items = popup_buttons(closed, editor.shot(), fields[STEALING_ROW][0] + FIELD_INSET)
        if len(items) != 4:
            fail("the Voice Stealing pop-up lists %d items, not 4" % len(items))
        return items
    editor.click(poll(policies)[NEWEST])
    enter_number(editor, fields[GRID_ROW], str(SETTINGS["grid_spacing"]))
    enter_number(editor, fields[WIDTH_ROW], str(SETTINGS["window_width"]))
    enter_number(editor, fields[HEIGHT_ROW], str(SETTINGS["window_height"]))
    size = (SETTINGS["window_width"], SETTINGS["window_height"])

    def taken(document, image):
        if document["gui"]["settings"] != SETTINGS or image[:2] != size:
            fail("the saved settings are %s and the editor %dx%d, not %s" %
                 (document["gui"]["settings"], image[0], image[1], SETTINGS))
    editor.until(taken, path("settings.chunk"))
    # Shown again, the window re-reads every row: the engine rows show what the engine took.
    editor.click(toolbar_button(size[0], 1))
    hidden = editor.until(lambda image: changed_box(defaults, image, *box) is None and
                          fail("the Settings window stays open"))
    edited, box = toggle_window(editor, toolbar_button(size[0], 1), hidden)
    edited_fields = form_fields(edited, box, SETTINGS_FIELDS)
    for row in (BUFFER_ROW, STEALING_ROW):
        if same_field(edited, edited_fields[row], defaults, fields[row]):
            fail("the Settings row %d shows its default after the edit" % row)
    editor.click(toolbar_button(size[0], 1))
    editor.close()

    # A fresh instance opened with the state: the saved rows come back, the others start from their defaults.
    editor = Editor(plughost, plugin, work=work, notes="none", load=path("settings.chunk"))
    saved = read_state_document(path("settings.chunk"))

    def restored(document, image):
        if document["gui"]["settings"] != SETTINGS or image[:2] != size:
            fail("reopened, the editor is %dx%d with the settings %s" %
                 (image[0], image[1], document["gui"]["settings"]))
        for part in ("synth", "gui"):
            if document[part] != saved[part]:
                fail("the reopened state saves a different %s document" % part)
        output = document["gui"]["circuit"]["units"]["1"]
        width = unit_width(image, (CANVAS_ORIGIN[0] + output["x"], CANVAS_ORIGIN[1] + output["y"]))
        if width % SETTINGS["grid_spacing"]:
            fail("the output unit is %d px wide, not cells of %d" % (width, SETTINGS["grid_spacing"]))
    def redrawn(document, image):
        # Opened larger than the default with no input yet: the editor draws all of its window.
        restored(document, image)
    editor.until(redrawn, path("reopened.chunk"))
    reopened, box = toggle_window(editor, toolbar_button(size[0], 1))
    reopened_fields = form_fields(reopened, box, SETTINGS_FIELDS)
    if not same_field(reopened, reopened_fields[BUFFER_ROW], defaults, fields[BUFFER_ROW]):
        fail("the unsaved sub-block length does not show its default in a fresh instance")
    editor.close()

    # Two voices: of a three-note chord (one pitch without a pitch source, so the voices run in step) two
    # sound, twice one note's sound.
    one = render(plughost, plugin, path("settings.chunk"), "60:0:1", path("one.wav"))
    chord = render(plughost, plugin, path("settings.chunk"), CHORD.replace(":100", ":1"), path("chord.wav"))
    if rms(one) < 0.01 or max(abs(c - SETTINGS["max_voices"] * v) for c, v in zip(chord, one)) > 1e-4:
        fail("a three-note chord rendered from the state is not %d voices of one note's sound" %
             SETTINGS["max_voices"])
    print("voices, sub-block length, steal policy, grid spacing and window size set in the Settings window; the "
          "saved ones restored in a fresh instance, whose chord plays %d voices" % SETTINGS["max_voices"])


# The Theme window: its first colour row is the canvas's fill; its form ends with the "Save Theme" and
# "Load Theme" buttons, alone in a column between the labels and the colour fields.
THEME_KEY = ("CircuitWidget", "bg-color")
THEME_BUTTONS_INSET = 100
SCROLL_CLICKS = 60
# The colour picker's pop-up, from the bottom left of what it changes: the red box and the Pick button.
PICKER_RED = (40, -92)
PICKER_PICK = -18
RED = 200
PICKED = (RED, 30, 30)  # the canvas's default fill (30, 30, 30) with a new red
# A stretch of the canvas clear of the windows, mostly its fill between the grid lines.
CANVAS_SAMPLE = (220, 600, 300, 680)
FAKE_ZENITY = """#!/bin/sh
# Stands in for the file chooser: logs its arguments, answers with a path.
echo "$*" >> "$TALVO_ZENITY_LOG"
echo "$TALVO_ZENITY_ANSWER"
"""


def canvas_fill(image):
    left, top, right, bottom = CANVAS_SAMPLE
    counts = {}
    for y in range(top, bottom):
        for x in range(left, right):
            counts[pixel(image, x, y)] = counts.get(pixel(image, x, y), 0) + 1
    return max(counts, key=counts.get)


def expect_theme_colour(document, colour, what):
    value = document
    for part in THEME_KEY:
        value = value.get(part, {}) if isinstance(value, dict) else {}
    expected = [c / 255 for c in colour] + [1]
    if not isinstance(value, list) or len(value) != 4 or max(abs(a - b) for a, b in zip(value, expected)) > 1e-3:
        fail("%s holds %s at /%s, not %s" % (what, value, "/".join(THEME_KEY), expected))


def theme_button(editor, index):
    """Opens the Theme window, scrolls its form to the end and presses "Save Theme" (0) or "Load Theme" (1)."""
    _, box = toggle_window(editor, toolbar_button(EDITOR_SIZE[0], 2))
    editor.move(((box[0] + box[2]) // 2, (box[1] + box[3]) // 2))
    editor.xdotool("click", "--repeat", SCROLL_CLICKS, 5)
    buttons = editor.until(lambda image: form_fields(image, box, 2, THEME_BUTTONS_INSET))
    editor.click(buttons[index])
    return box


def pick_canvas_fill(editor):
    """Edits the canvas's fill in the colour picker of its row in the Theme window, a new red typed into the
    picker's box; closes the window once the saved theme holds it."""
    shown, box = toggle_window(editor, toolbar_button(EDITOR_SIZE[0], 2))
    swatch = form_fields(shown, box)[0]
    editor.click(swatch)
    editor.move(SIDEBAR_POINT)

    def popup(image):
        found = changed_box(shown, image, box[2] + 1, 0, image[0], image[1])
        if not found:
            fail("the colour row's picker did not open")
        return found
    left, _, _, bottom = editor.until(popup)
    enter_number(editor, (left + PICKER_RED[0], bottom + PICKER_RED[1]), str(RED))
    editor.click((left + PICKER_RED[0], bottom + PICKER_PICK))
    editor.until(lambda document, image: expect_theme_colour(document["gui"]["theme"], PICKED, "the saved theme"),
                 os.path.join(editor.work, "picked.chunk"))
    editor.click(toolbar_button(EDITOR_SIZE[0], 2))


def theme(plughost, plugin, work):
    path = lambda name: os.path.join(work, name)
    zenity = path("zenity")
    with open(zenity, "w") as f:
        f.write(FAKE_ZENITY)
    os.chmod(zenity, 0o755)
    theme_file, log = path("theme.json"), path("zenity.log")
    env = dict(os.environ, PATH=work + os.pathsep + os.environ.get("PATH", ""), TALVO_ZENITY_LOG=log,
               TALVO_ZENITY_ANSWER=theme_file)

    editor = Editor(plughost, plugin, work=work, notes="none", env=env)
    pick_canvas_fill(editor)
    theme_button(editor, 0)

    def written():
        if not os.path.exists(theme_file):
            fail("Save Theme wrote no file")
        with open(theme_file) as f:
            return f.read()
    text = poll(written)
    editor.close()
    if not text.startswith('{\n    "') or text.endswith("\n"):
        fail("the theme file is not indented by 4 without a final line break: %r" % text[:40])
    expect_theme_colour(json.loads(text), PICKED, "the theme file")

    # A fresh instance loads the file: the canvas takes the colour, and the state saves it.
    editor = Editor(plughost, plugin, work=work, notes="none", env=env)
    if near(canvas_fill(editor.shot()), PICKED, 8):
        fail("a fresh instance already shows the edited canvas fill")
    theme_button(editor, 1)

    def loaded(document, image):
        expect_theme_colour(document["gui"]["theme"], PICKED, "the state saved after the load")
        if not near(canvas_fill(image), PICKED, 2):
            fail("the canvas's fill is %s after the load, not %s" % (canvas_fill(image), PICKED))
    editor.until(loaded, path("loaded.chunk"))
    editor.close()

    with open(log) as f:
        calls = f.read().splitlines()
    if len(calls) != 2 or "--save" not in calls[0].split() or "--save" in calls[1].split() or \
            not all("*.json" in call for call in calls):
        fail("the file chooser was asked %s, not to save and then open a .json file" % calls)
    print("the canvas fill picked in the Theme window was saved to a file, loaded in a fresh instance, drawn and "
          "saved with the state")


REOPEN_VOICES = 3
MOVE_TITLE_BY = (-90, 150)
NEW_NAME = "lead"
AWAY = (600, 650)


def reopen(plughost, plugin, work):
    path = lambda name: os.path.join(work, name)
    uid = wired_oscillator(plughost, plugin, work, PLACE_AT)
    wired = read_state_document(path("wired.chunk"))
    editor = Editor(plughost, plugin, work=work, notes="none", load=path("wired.chunk"))

    # Moved by its title (a short first step starts the move), then renamed by a double click on it.
    title = screen_point(wired["gui"]["circuit"]["units"][uid], *UNIT_TITLE)
    target = (title[0] + MOVE_TITLE_BY[0], title[1] + MOVE_TITLE_BY[1])
    editor.move(title)
    editor.xdotool("mousedown", 1)
    editor.move((title[0] + 4, title[1]))
    editor.move(target)
    editor.xdotool("mouseup", 1)
    start = wired["gui"]["circuit"]["units"][uid]

    def moved(document, _image):
        unit = document["gui"]["circuit"]["units"][uid]
        if abs(unit["x"] - start["x"] - MOVE_TITLE_BY[0]) > 15 or abs(unit["y"] - start["y"] - MOVE_TITLE_BY[1]) > 15:
            fail("the oscillator dragged by %s from %s stands at %s" % (MOVE_TITLE_BY, start, unit))
        return document
    document = editor.until(moved, path("moved.chunk"))
    editor.double_click(screen_point(document["gui"]["circuit"]["units"][uid], *UNIT_TITLE))
    editor.key("ctrl+a")
    editor.type(NEW_NAME)
    editor.key("Return")
    editor.until(lambda document, image: document["synth"]["circuit"]["units"][uid]["name"] != NEW_NAME and
                 fail("the oscillator is named %r" % document["synth"]["circuit"]["units"][uid]["name"]),
                 path("renamed.chunk"))

    # A setting and a theme colour.
    shown, box = toggle_window(editor, toolbar_button(EDITOR_SIZE[0], 1))
    enter_number(editor, form_fields(shown, box, SETTINGS_FIELDS)[VOICES_ROW], str(REOPEN_VOICES))
    editor.until(lambda document, image: document["gui"]["settings"]["max_voices"] != REOPEN_VOICES and
                 fail("the saved settings are %s" % document["gui"]["settings"]), path("voices.chunk"))
    editor.click(toolbar_button(EDITOR_SIZE[0], 1))
    pick_canvas_fill(editor)
    editor.move(AWAY)
    saved, before = editor.until(lambda document, image: canvas_fill(image) != PICKED and
                                 fail("the Theme window is still open or the fill not drawn"), path("saved.chunk"))
    editor.close()
    expected = {"connections": [{"from": [int(uid), 0], "to": [1, 0]}], "name": NEW_NAME}
    found = {"connections": saved["synth"]["circuit"]["connections"],
             "name": saved["gui"]["circuit"]["units"][uid]["name"]}
    if found != expected:
        fail("the saved state holds %s, not %s" % (found, expected))

    # A fresh instance opened with the state saves it again unchanged and draws every unit where it was.
    editor = Editor(plughost, plugin, work=work, notes="none", load=path("saved.chunk"))
    editor.move(AWAY)

    def restored(document, image):
        for part in ("synth", "gui"):
            if document[part] != saved[part]:
                fail("the reopened state saves a different %s document" % part)
        if canvas_fill(image) != PICKED:
            fail("the reopened canvas's fill is %s, not %s" % (canvas_fill(image), PICKED))
        for unit_id, unit in document["gui"]["circuit"]["units"].items():
            x, y = screen_point(unit, 0, 0)
            differing = count_differences(before, image, x + 2, y + 2, x + UNIT_SIZE[0] - 2, y + UNIT_SIZE[1] - 2)
            if differing > 20:
                fail("unit %s at (%d, %d) is drawn differently after the reopen (%d pixels)" % (unit_id, x, y,
                                                                                              differing))
    editor.until(restored, path("reopened.chunk"))
    editor.close()
    sounds = [render(plughost, plugin, path(name + ".chunk"), CHORD.replace(":100", ":1"), path(name + ".wav"))
              for name in ("saved", "reopened")]
    if rms(sounds[0]) < 0.01 or sounds[0] != sounds[1]:
        fail("the reopened state does not sound as the saved one")
    print("the moved, renamed, wired oscillator, %d voices and the picked canvas fill came back in a fresh "
          "instance, drawn in place and sounding the same" % REOPEN_VOICES)


WORKFLOWS = {"layout": layout, "edit_parameters": edit_parameters, "scope": scope, "settings": settings, "theme": theme,
             "reopen": reopen}


def run_named():
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    if name not in WORKFLOWS:
        print(__doc__ + "\nWorkflows: " + ", ".join(WORKFLOWS))
        return 2
    return main(WORKFLOWS[name], __doc__, leading=1)


if __name__ == "__main__":
    sys.exit(run_named())
