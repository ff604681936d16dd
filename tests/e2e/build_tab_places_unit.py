#!/usr/bin/env python3
"""End to end: a user adds an oscillator from the Build tab and places it on the canvas, in the plug-in's
editor opened by plughost as a Linux DAW opens it, driven with xdotool on a private X server.

    build_tab_places_unit.py PLUGHOST PLUGIN.so

Runs itself again under its own xvfb-run, so it needs no display; exits with 77 (skipped) when
xvfb-run or xdotool is missing. The buttons are found in screenshots of the editor rather than at
fixed points, so the sidebar's layout may move them; nothing is compared with a stored picture.
"""
import sys

from editor_session import (CANVAS_ORIGIN, EDITOR_SIZE, PANEL_FILL, PLACE_AT, SIDEBAR_POINT, TOOLBAR_POINT, Editor,
                            add_unit, added_units, fail, first_button, main as run_workflow, near, pixel)


def run(plughost, plugin, work):
    editor = Editor(plughost, plugin, work=work)

    # The editor as it opens: the Build tab's group buttons, Oscillators first in the registry's order.
    def opened(image):
        if image[:2] != EDITOR_SIZE:
            fail("the editor is %dx%d, not %dx%d" % (image[:2] + EDITOR_SIZE))
        # Left of the captions, well inside the buttons; the tab header's band above them is not one of
        # the evenly spaced column.
        first_button(image, 30, 0, EDITOR_SIZE[1], pixel(image, *SIDEBAR_POINT), "the Build tab's groups")
    layout = editor.until(opened)

    # The workflow: open the group, take its first type, "basic", from the pop-up, put it down on free
    # cells; the helper finds the pop-up's buttons as the bands that stand out from its fill.
    document = add_unit(editor, "Oscillators", 0, PLACE_AT, layout)
    uid = added_units(document)[0]
    synth_units = document["synth"]["circuit"]["units"]
    if synth_units[uid]["name"] != "basic":
        fail("the added unit is %r, not 'basic'" % synth_units[uid]["name"])
    x, y = document["gui"]["circuit"]["units"][uid]["x"], document["gui"]["circuit"]["units"][uid]["y"]
    local = (PLACE_AT[0] - CANVAS_ORIGIN[0], PLACE_AT[1] - CANVAS_ORIGIN[1])
    # The unit is put down centred on the click: its corner lies up and left of the click, within a
    # unit's size.
    if not (0 <= local[0] - x < 200 and 0 <= local[1] - y < 200):
        fail("unit placed at (%d, %d), the click was at (%d, %d) on the canvas" % (x, y, local[0], local[1]))

    def drawn(placed):
        if near(pixel(placed, *PLACE_AT), pixel(layout, *PLACE_AT), 2):
            fail("nothing drawn where the unit was put down")
        body = (CANVAS_ORIGIN[0] + x + 2, CANVAS_ORIGIN[1] + y + 2)
        if near(pixel(placed, *body), pixel(layout, *body), 2):
            fail("the unit's corner at %s is not drawn" % (body,))
        for name, point in (("toolbar", TOOLBAR_POINT), ("sidebar", SIDEBAR_POINT)):
            if not near(pixel(placed, *point), PANEL_FILL):
                fail("the %s at %s is %s, not the panel fill %s" %
                     (name, point, pixel(placed, *point), tuple(round(c) for c in PANEL_FILL)))
    editor.move(SIDEBAR_POINT)
    editor.until(drawn)
    editor.close()
    print("placed unit %s ('basic') at (%d, %d); saved in the synth and gui documents" % (uid, x, y))


def main():
    return run_workflow(run, __doc__)


if __name__ == "__main__":
    sys.exit(main())
