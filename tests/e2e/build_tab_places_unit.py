#!/usr/bin/env python3
"""End to end: a user adds an oscillator from the Build tab and places it on the canvas, in the plug-in's
editor opened by plughost as a Linux DAW opens it, driven with xdotool on a private X server.

    build_tab_places_unit.py PLUGHOST PLUGIN.so

Runs itself again under its own xvfb-run, so it needs no display; exits with 77 (skipped) when
xvfb-run or xdotool is missing. The buttons are found in screenshots of the editor rather than at
fixed points, so the sidebar's layout may move them; nothing is compared with a stored picture.
"""
import os
import sys

# The shared session code; its names are importable from here too.
from editor_session import (CANVAS_ORIGIN, CLOSE_TIMEOUT, COLOUR_TOLERANCE, INNER, MAPPED_TIMEOUT, PANEL_FILL,
                            PLACE_AT, SETTLE, SIDEBAR_POINT, SKIP, TOOLBAR_POINT, Editor, bands, button_column,
                            fail, first_button, main as run_workflow, near, pixel, read_png, read_state_document)


def run(plughost, plugin, work):
    layout_png = os.path.join(work, "layout.png")
    popup_png = os.path.join(work, "popup.png")
    placed_png = os.path.join(work, "placed.png")
    state_file = os.path.join(work, "state.chunk")

    # The editor as it opens: the Build tab's group buttons, Oscillators first in the registry's order.
    Editor(plughost, plugin, layout_png).close()
    layout = read_png(layout_png)
    if layout[:2] != (1000, 700):
        fail("the editor is %dx%d, not 1000x700" % layout[:2])
    sidebar = pixel(layout, *SIDEBAR_POINT)
    # Left of the captions, well inside the buttons; the tab header's band above them is not one of the
    # evenly spaced column.
    top, bottom = first_button(layout, 30, 0, 700, sidebar, "the Build tab's groups")
    oscillators = (100, (top + bottom) // 2)

    # Its pop-up: what changed right of the sidebar once the group button is pressed.
    editor = Editor(plughost, plugin, popup_png)
    editor.click(oscillators)
    # The pop-up's buttons are drawn once the pointer moves on, as it does on its way to them.
    editor.move(SIDEBAR_POINT)
    editor.close()
    popup = read_png(popup_png)
    changed = [(x, y) for y in range(0, 700) for x in range(200, 1000, 2)
               if not near(pixel(popup, x, y), pixel(layout, x, y), 2)]
    if not changed:
        fail("pressing Oscillators opened no pop-up")
    left, right = min(p[0] for p in changed), max(p[0] for p in changed)
    up, down = min(p[1] for p in changed), max(p[1] for p in changed)
    column_x = left + (right - left) // 4
    counts = {}
    for y in range(up, down + 1):
        counts[pixel(popup, column_x, y)] = counts.get(pixel(popup, column_x, y), 0) + 1
    fill = max(counts, key=counts.get)  # the pop-up's own fill is its column's commonest colour
    # The first type of the group, "basic", is the pop-up's first button; the buttons are the bands
    # that stand out from the pop-up's fill.
    top, bottom = first_button(popup, column_x, up, down + 1, fill, "the Oscillators pop-up")
    basic = ((left + right) // 2, (top + bottom) // 2)

    # The workflow: open the group, take "basic", put it down on free cells, save.
    editor = Editor(plughost, plugin, placed_png, state_file)
    editor.click(oscillators)
    editor.click(basic)
    editor.click(PLACE_AT)
    editor.close()

    document = read_state_document(state_file)
    synth_units = document["synth"]["circuit"]["units"]
    gui_units = document["gui"]["circuit"]["units"]
    added = [uid for uid in synth_units if uid not in ("0", "1")]
    if len(added) != 1:
        fail("expected one unit besides the input and output, found %s" % sorted(synth_units))
    uid = added[0]
    if synth_units[uid]["name"] != "basic":
        fail("the added unit is %r, not 'basic'" % synth_units[uid]["name"])
    if uid not in gui_units:
        fail("the canvas saved no position for unit " + uid)
    x, y = gui_units[uid]["x"], gui_units[uid]["y"]
    local = (PLACE_AT[0] - CANVAS_ORIGIN[0], PLACE_AT[1] - CANVAS_ORIGIN[1])
    # The unit is put down centred on the click: its corner lies up and left of the click, within a
    # unit's size.
    if not (0 <= local[0] - x < 200 and 0 <= local[1] - y < 200):
        fail("unit placed at (%d, %d), the click was at (%d, %d) on the canvas" % (x, y, local[0], local[1]))

    placed = read_png(placed_png)
    if near(pixel(placed, *PLACE_AT), pixel(layout, *PLACE_AT), 2):
        fail("nothing drawn where the unit was put down")
    body = (CANVAS_ORIGIN[0] + x + 2, CANVAS_ORIGIN[1] + y + 2)
    if near(pixel(placed, *body), pixel(layout, *body), 2):
        fail("the unit's corner at %s is not drawn" % (body,))
    for name, point in (("toolbar", TOOLBAR_POINT), ("sidebar", SIDEBAR_POINT)):
        if not near(pixel(placed, *point), PANEL_FILL):
            fail("the %s at %s is %s, not the panel fill %s" %
                 (name, point, pixel(placed, *point), tuple(round(c) for c in PANEL_FILL)))
    print("placed unit %s ('basic') at (%d, %d); saved in the synth and gui documents" % (uid, x, y))


def main():
    return run_workflow(run, __doc__)


if __name__ == "__main__":
    sys.exit(main())
