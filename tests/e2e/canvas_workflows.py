#!/usr/bin/env python3
"""End to end: a user edits the circuit on the canvas of the plug-in's editor, opened by plughost as a
Linux DAW opens it and driven with xdotool on a private X server: wiring an oscillator to the output,
hovering the wire, moving units alone and as a rubber-band group, inserting a sum into a wire,
renaming and deleting a unit.

    canvas_workflows.py WORKFLOW PLUGHOST PLUGIN.so

WORKFLOW is one of: connect, move, insert, rename, delete. Runs itself again under its own xvfb-run
(exits with 77, skipped, when xvfb-run or xdotool is missing; TALVO_E2E_KEEP names a folder that keeps
the screenshots and states). Every session starts from the plug-in's default circuit; each step is
checked in the state saved while the session runs (positions, names, connections) and by pixels
sampled where the saved geometry puts them, polled until they show the step's result. Sizes, port rows,
menu rows and dialog buttons are found in screenshots, never compared with a stored picture.
"""
import os
import sys

from editor_session import CANVAS_ORIGIN, Editor, add_unit, bands, fail, main, near, pixel

GRID = 15
INPUT_UNIT, OUTPUT_UNIT = "0", "1"
# Unit fills of the default theme: the title row, and the port rows that alternate between a shade and
# the same shade brightened by 1.26.
TITLE_FILL = (83, 83, 83)
INPUT_ROWS = ((23, 41, 61), (29, 51, 77))
OUTPUT_ROWS = ((61, 41, 23), (77, 51, 29))
SUM_FILL = (140, 73, 191)
# Where a new oscillator is put down: its corner lands on the output unit's row, so that the wire
# between them runs straight along the port row.
PLACE_AT = (597, 382)
# Off every unit, so that no hover mark brightens a unit's rows in a screenshot.
AWAY = (600, 650)
# The balloon hangs 20 pixels below the pointer; its arrow points up at the pointer from 10 pixels.
TOOLTIP_ARROW = range(13, 19)
BALLOON_FILL = (0, 0, 0)
# A wire changes the canvas by at least this much where it runs.
WIRE_CONTRAST = 25
# The middle of a wire menu's second row below the click: two rows of the menu's 20 pixel text.
MENU_INSERT_ROW = 35
NEW_NAME = "osc1"
# Dialogs are centred on the 1000 x 700 editor.
DIALOG_CENTRE = (500, 350)


# ---- Geometry found in screenshots --------------------------------------------------------------

def screen(local):
    return (CANVAS_ORIGIN[0] + local[0], CANVAS_ORIGIN[1] + local[1])


def snapped(p):
    """The corner a unit widget put down at canvas point p takes: the centre of the cell holding p."""
    return tuple(GRID * (v // GRID) + GRID // 2 for v in p)


def port_rows(image, xs, top, bottom, shades):
    """The (top, bottom) of each port row between the two rows: the runs of rows filled with one of the two
    alternating shades, each row taking the shade most of its pixels show (the captions' pixels show none)."""
    found, current, start = [], None, top
    for y in range(top, bottom):
        votes = [sum(near(pixel(image, x, y), s) for x in xs) for s in shades]
        shade = votes.index(max(votes)) if max(votes) else None
        if shade != current:
            if current is not None:
                found.append((start, y))
            current, start = shade, y
    return found


class UnitShape:
    """A default unit widget's size and port rows, relative to its corner, read at a corner on screen."""

    def __init__(self, image, corner):
        x0, y0 = corner
        x = x0 + 1
        while near(pixel(image, x, y0 + 1), TITLE_FILL, 12):
            x += 1
        self.width = x - x0 + 1
        y = y0 + 1
        while not all(c < 50 for c in pixel(image, x0 + self.width - 2, y)):  # down to the bottom border
            y += 1
        self.height = y - y0 + 1
        if self.width < 2 * GRID or self.height < 2 * GRID:
            fail("no unit widget at %s on the screen" % (corner,))
        half = self.width // 2
        rows = [(t - y0, b - y0) for t, b in
                port_rows(image, range(x0 + 1, x0 + half), y0 + 1, y0 + self.height - 1, INPUT_ROWS)]
        self.inputs = rows
        self.outputs = [(t - y0, b - y0) for t, b in
                        port_rows(image, range(x0 + half, x0 + self.width - 1), y0 + 1, y0 + self.height - 1,
                                  OUTPUT_ROWS)]

    def input_anchor(self, corner, port):
        top, bottom = self.inputs[port]
        return (corner[0], corner[1] + (top + bottom) // 2)

    def output_anchor(self, corner, port):
        top, bottom = self.outputs[port]
        return (corner[0] + self.width, corner[1] + (top + bottom) // 2)

    def title(self, corner):
        """A point on the title row, clear of the caption's first letters."""
        return (corner[0] + self.width // 2 + 8, corner[1] + 5)


def wire_at(image, reference, point):
    """Whether a wire runs through the point: a 1.5 pixel line covers the row or the one above it."""
    x, y = point
    return any(max(abs(a - b) for a, b in zip(pixel(image, x, yy), pixel(reference, x, yy))) > WIRE_CONTRAST
               for yy in (y - 1, y, y + 1))


def unit_drawn_at(image, reference, corner):
    """Whether a unit's corner stands at the point: the top border meets the title fill there."""
    return near(pixel(image, corner[0] + 2, corner[1] + 2), TITLE_FILL, 12) and \
        not near(pixel(reference, corner[0] + 2, corner[1] + 2), TITLE_FILL, 12)


# ---- Driving the canvas -------------------------------------------------------------------------

class Canvas(Editor):
    """A session that also presses and drags, and that saves its state while it runs."""

    def __init__(self, scene, name):
        self.state = os.path.join(scene.work, name + ".chunk")
        super().__init__(scene.plughost, scene.plugin, work=scene.work)

    def press(self, point, button=1):
        self.move(point)
        self.xdotool("mousedown", button)

    def release(self, button=1):
        self.xdotool("mouseup", button)

    def drag(self, start, *through, button=1):
        """Press at start, move through each point in turn and release at the last one."""
        self.press(start, button)
        for point in through:
            self.move(point)
        self.release(button)

    def right_click(self, point):
        self.press(point, 3)
        self.release(3)

    def saved(self, check):
        """Once check(document, image) passes on the saved document and a screenshot, closes the session and
        returns what the check returned (the document and the screenshot when it returned nothing)."""
        result = self.until(check, self.state)
        self.close()
        return result


class Scene:
    """What every workflow starts from, found in two probe sessions: the default canvas, and the shapes and
    places of the units once a "basic" oscillator is placed."""

    def __init__(self, plughost, plugin, work):
        self.plughost, self.plugin, self.work = plughost, plugin, work

        def output_shown(document, image):
            units = document["gui"]["circuit"]["units"]
            self.corners = {uid: screen((units[uid]["x"], units[uid]["y"])) for uid in (INPUT_UNIT, OUTPUT_UNIT)}
            self.output_shape = UnitShape(image, self.corners[OUTPUT_UNIT])
            if not self.output_shape.inputs:
                fail("the output unit shows no input rows")
        _, self.layout = Canvas(self, "layout").saved(output_shown)

        editor = self.add_oscillator("placed")
        editor.move(AWAY)

        def oscillator_shown(document, image):
            uid, corner = self.oscillator(document)
            self.oscillator_uid, self.corners[uid] = uid, corner
            self.oscillator_shape = UnitShape(image, corner)
            if not self.oscillator_shape.outputs:
                fail("the oscillator shows no output rows")
        editor.saved(oscillator_shown)

    def add_oscillator(self, name):
        """A new session with a "basic" oscillator, the first of the Oscillators, put down at PLACE_AT."""
        editor = Canvas(self, name)
        add_unit(editor, "Oscillators", 0, PLACE_AT)
        return editor

    def oscillator(self, document):
        units = document["gui"]["circuit"]["units"]
        added = [uid for uid in document["synth"]["circuit"]["units"] if uid not in (INPUT_UNIT, OUTPUT_UNIT)]
        if len(added) != 1 or added[0] not in units:
            fail("expected one placed unit besides the input and output, found %s" % sorted(units))
        return added[0], screen((units[added[0]]["x"], units[added[0]]["y"]))

    def wired(self, name):
        """A new session with the oscillator placed and its output 0 dragged onto the output unit's input 0."""
        editor = self.add_oscillator(name)
        start = self.oscillator_output()
        end = self.output_input()
        # Pressed well inside the port rows, on the side the wire leaves and enters.
        editor.drag((start[0] - 3, start[1]), ((start[0] + end[0]) // 2, start[1]), (end[0] + 3, end[1]))
        # The next gesture starts once the engine holds the wire and the canvas shows it: a press that
        # comes while the drag is still being taken belongs to the drag.
        editor.until(lambda document, _image: expect_connections(
            document, {((OUTPUT_UNIT, 0), (self.oscillator_uid, 0))}, "after dragging output 0 onto the output's input 0"),
            editor.state)
        return editor

    def oscillator_output(self, corner=None):
        return self.oscillator_shape.output_anchor(corner or self.corners[self.oscillator_uid], 0)

    def output_input(self, corner=None):
        return self.output_shape.input_anchor(corner or self.corners[OUTPUT_UNIT], 0)

    def wire_middle(self):
        start, end = self.oscillator_output(), self.output_input()
        return ((start[0] + end[0]) // 2, start[1])


# ---- Checks on the saved document ---------------------------------------------------------------

def connections(document):
    """The synth circuit's connections as ((to unit, input), (from unit, output)), unit ids as strings."""
    return {((str(c["to"][0]), c["to"][1]), (str(c["from"][0]), c["from"][1]))
            for c in document["synth"]["circuit"]["connections"] or []}


def gui_wires(document):
    return {((str(w["input"][0]), w["input"][1]), (str(w["output"][0]), w["output"][1]))
            for w in document["gui"]["circuit"]["wires"] or []}


def expect_connections(document, expected, what):
    for name, found in (("synth circuit", connections(document)), ("canvas", gui_wires(document))):
        if found != expected:
            fail("%s: the %s holds %s, expected %s" % (what, name, sorted(found), sorted(expected)))


def position(document, uid):
    unit = document["gui"]["circuit"]["units"].get(uid)
    if unit is None:
        fail("the canvas saved no position for unit " + uid)
    return (unit["x"], unit["y"])


# ---- Workflows ----------------------------------------------------------------------------------

def connect(scene):
    """Wire the oscillator to the output, then hover the wire until its tooltip shows."""
    editor = scene.wired("connect")
    hover = scene.wire_middle()
    editor.move(hover)  # resting on the wire: no input from here on, until the tooltip has faded in
    osc = scene.oscillator_uid

    def check(document, image):
        expect_connections(document, {((OUTPUT_UNIT, 0), (osc, 0))},
                           "after dragging output 0 onto the output's input 0")
        for point in (hover, (scene.output_input()[0] - 4, scene.output_input()[1])):
            if not wire_at(image, scene.layout, point):
                fail("no wire drawn at %s" % (point,))
        dark = [pixel(image, hover[0], hover[1] + dy) for dy in TOOLTIP_ARROW]
        if not all(near(p, BALLOON_FILL, 8) for p in dark):
            fail("no tooltip balloon below the hovered wire at %s: %s" % (hover, dark))
    editor.saved(check)
    print("wired unit %s to the output; the hovered wire shows its tooltip" % osc)


def green_wire_at(image, point):
    """Whether a wire of the unit whose editor is shown (drawn green over the others) runs through the point."""
    x, y = point
    return any(pixel(image, x, yy)[1] - max(pixel(image, x, yy)[0], pixel(image, x, yy)[2]) > 40
               for yy in (y - 1, y, y + 1))


# From the press to the release, not a whole number of cells; the first motion, a short step, starts the move.
MOVE_BY = (-131, -118)
FIRST_STEP = (4, 0)


def drag_title(editor, title):
    editor.drag(title, (title[0] + FIRST_STEP[0], title[1] + FIRST_STEP[1]),
                (title[0] + MOVE_BY[0], title[1] + MOVE_BY[1]))


def move(scene):
    """Drag the wired oscillator by its title, then rubber-band it with the output unit and drag both."""
    osc = scene.oscillator_uid
    start = {uid: (scene.corners[uid][0] - CANVAS_ORIGIN[0], scene.corners[uid][1] - CANVAS_ORIGIN[1])
             for uid in (osc, OUTPUT_UNIT)}
    expected = {uid: snapped((p[0] + MOVE_BY[0], p[1] + MOVE_BY[1])) for uid, p in start.items()}

    editor = scene.wired("move")
    drag_title(editor, scene.oscillator_shape.title(scene.corners[osc]))
    editor.move(AWAY)

    def moved_alone(document, image):
        moved = position(document, osc)
        if moved != expected[osc] or position(document, OUTPUT_UNIT) != start[OUTPUT_UNIT]:
            fail("the oscillator dragged by %s from %s stands at %s, expected the snapped %s (output unit at %s)" %
                 (MOVE_BY, start[osc], moved, expected[osc], position(document, OUTPUT_UNIT)))
        expect_connections(document, {((OUTPUT_UNIT, 0), (osc, 0))}, "after the move")
        corner = screen(moved)
        if not unit_drawn_at(image, scene.layout, corner) or near(pixel(image, scene.corners[osc][0] + 2,
                                                                           scene.corners[osc][1] + 2), TITLE_FILL, 12):
            fail("the oscillator is not drawn at its saved corner %s, or still at its old one" % (corner,))
        anchor = scene.oscillator_output(corner)
        for point in ((anchor[0] + 5, anchor[1]), (scene.output_input()[0] - 4, scene.output_input()[1])):
            if not green_wire_at(image, point):
                fail("the wire does not follow the moved oscillator: none at %s" % (point,))
    editor.saved(moved_alone)

    editor = scene.wired("group")
    out = scene.corners[OUTPUT_UNIT]
    band_from = (scene.corners[osc][0] - 25, scene.corners[osc][1] - 25)
    band_to = (out[0] + scene.output_shape.width + 15, out[1] + scene.output_shape.height + 15)
    editor.drag(band_from, band_to)
    drag_title(editor, scene.oscillator_shape.title(scene.corners[osc]))
    editor.move(AWAY)

    def moved_together(document, image):
        for uid in (osc, OUTPUT_UNIT):
            if position(document, uid) != expected[uid]:
                fail("unit %s of the rubber-band group stands at %s, expected %s" % (uid, position(document, uid),
                                                                                    expected[uid]))
            if not unit_drawn_at(image, scene.layout, screen(expected[uid])):
                fail("unit %s is not drawn at its saved corner %s" % (uid, screen(expected[uid])))
        expect_connections(document, {((OUTPUT_UNIT, 0), (osc, 0))}, "after the group move")
    editor.saved(moved_together)
    print("moved the oscillator alone and with the output unit to snapped corners; the wire followed")


def insert(scene):
    """Insert a sum into the wire from its right-click menu."""
    hover = scene.wire_middle()
    # The menu opens at the click with rows "Delete" and "Insert"; the submenu opens beside "Insert", one
    # pixel below its top, so its first row, "sum", lies a few pixels below the middle of "Insert".
    insert_row = (hover[0] + 20, hover[1] + MENU_INSERT_ROW)
    sum_row_y = insert_row[1] + 3

    editor = scene.wired("insert")
    editor.move(hover)
    editor.right_click(hover)
    editor.move(insert_row)

    def submenu(menu):
        right = max((x for x in range(hover[0], scene.corners[OUTPUT_UNIT][0] - 5)
                     if not near(pixel(menu, x, sum_row_y), pixel(scene.layout, x, sum_row_y), 2)), default=None)
        if right is None or right < insert_row[0] + 20:
            fail("no submenu beside the menu's Insert row at y %d" % sum_row_y)
        return right
    right = editor.until(submenu)
    editor.move((right - 12, insert_row[1]))
    editor.click((right - 12, sum_row_y))
    editor.move(AWAY)
    osc = scene.oscillator_uid

    def inserted(document, image):
        added = [uid for uid, unit in document["synth"]["circuit"]["units"].items() if unit["name"] == "sum"]
        if len(added) != 1:
            fail("expected one sum unit after the insert, found %s" % sorted(document["synth"]["circuit"]["units"]))
        uid = added[0]
        expect_connections(document, {((uid, 0), (osc, 0)), ((OUTPUT_UNIT, 0), (uid, 0))}, "after inserting a sum")
        x, y = position(document, uid)
        local = (hover[0] - CANVAS_ORIGIN[0] - GRID, hover[1] - CANVAS_ORIGIN[1] - GRID)
        if (x, y) != snapped(local):
            fail("the sum stands at (%d, %d), expected the cell of %s, a cell up and left of the click" %
                 (x, y, local))
        disc = screen((x + GRID, y + 3))  # inside the disc, above its inner circle
        if not near(pixel(image, *disc), SUM_FILL, 12):
            fail("no sum disc drawn at %s: %s" % (disc, pixel(image, *disc)))
        return uid
    uid = editor.saved(inserted)
    print("inserted sum %s between the oscillator and the output" % uid)


def rename(scene):
    """Rename the oscillator by a double click on its title, typing and Enter."""
    editor = scene.add_oscillator("rename")
    editor.double_click(scene.oscillator_shape.title(scene.corners[scene.oscillator_uid]))
    editor.key("ctrl+a")
    editor.type(NEW_NAME)
    editor.key("Return")
    editor.move(AWAY)
    uid = scene.oscillator_uid

    def renamed(document, image):
        for part in ("gui", "synth"):
            name = document[part]["circuit"]["units"][uid]["name"]
            if name != NEW_NAME:
                fail("the %s document names unit %s %r, not %r" % (part, uid, name, NEW_NAME))
        if not unit_drawn_at(image, scene.layout, scene.corners[uid]):
            fail("the renamed unit's title row is not drawn at %s" % (scene.corners[uid],))
    editor.saved(renamed)
    print("renamed unit %s to %s" % (uid, NEW_NAME))


def delete(scene):
    """Delete the wired oscillator from its title's right-click, answering the confirmation."""
    uid = scene.oscillator_uid
    title = scene.oscillator_shape.title(scene.corners[uid])
    editor = scene.wired("deleted")
    editor.right_click(title)
    # The main button, "Delete", is right of the dialog's centre, which is the editor's; the first band
    # that stands out from the dialog's fill below the message.
    column = DIALOG_CENTRE[0] + 40
    seen = []

    def asked(document, dialog):
        if uid not in document["synth"]["circuit"]["units"]:
            fail("unit %s went before the confirmation was answered" % uid)
        found = bands(dialog, column, DIALOG_CENTRE[1] + 15, DIALOG_CENTRE[1] + 120,
                      pixel(dialog, column, DIALOG_CENTRE[1] + 15))
        if not found or near(pixel(dialog, *DIALOG_CENTRE), pixel(scene.layout, *DIALOG_CENTRE), 2):
            fail("no Delete button in a confirmation dialog")
        # The same in two screenshots running: a dialog still being drawn shows no button to press yet.
        seen.append(found[0])
        if seen[-2:] != [found[0]] * 2:
            fail("the confirmation dialog's Delete button is not drawn the same twice running")
        return column, (found[0][0] + found[0][1]) // 2
    editor.click(editor.until(asked, editor.state))
    editor.move(AWAY)

    def deleted(document, image):
        for part in ("gui", "synth"):
            if uid in document[part]["circuit"]["units"]:
                fail("unit %s is still in the %s document" % (uid, part))
        expect_connections(document, set(), "after deleting the oscillator")
        if not near(pixel(image, scene.corners[uid][0] + 2, scene.corners[uid][1] + 2),
                    pixel(scene.layout, scene.corners[uid][0] + 2, scene.corners[uid][1] + 2), 2):
            fail("the deleted unit is still drawn at %s" % (scene.corners[uid],))
    editor.saved(deleted)
    print("deleted unit %s with its wire" % uid)


WORKFLOWS = {"connect": connect, "move": move, "insert": insert, "rename": rename, "delete": delete}


def run_named():
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    if name not in WORKFLOWS:
        print(__doc__)
        return 2
    return main(lambda plughost, plugin, work: WORKFLOWS[name](Scene(plughost, plugin, work)), __doc__, leading=1)


if __name__ == "__main__":
    sys.exit(run_named())
