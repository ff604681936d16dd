#!/usr/bin/env python3
"""End to end: what a user does in the plug-in's editor, opened by plughost as a Linux DAW opens it and
driven with xdotool on a private X server, checked in screenshots, in the saved state and in renders.

    editor_workflows.py WORKFLOW PLUGHOST PLUGIN.so

WORKFLOW is one of the names in WORKFLOWS. Runs itself again under its own xvfb-run, so it needs no
display; exits with 77 (skipped) when xvfb-run or xdotool is missing.
"""
import os
import sys

from editor_session import (EDITOR_SIZE, PANEL_FILL, Editor, fail, main, near, pixel)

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
    check_layout(editor.shot("layout.png"), EDITOR_SIZE)
    # Narrower than the minimum: the editor widens itself to 800 and lays out for 800 x 900; the host's
    # window follows.
    for asked, taken in (((700, 900), (800, 900)), ((500, 400), (800, 600)), ((900, 650), (900, 650))):
        editor.resize(*asked)
        # The pointer's move makes the editor draw the parts that the larger window uncovered.
        editor.move((SIDEBAR_WIDTH // 2, taken[1] - 10))
        check_layout(editor.shot("resized-%dx%d.png" % asked), taken)
    editor.close()
    print("layout holds at 1000x700, 800x900 (from 700x900), 800x600 (from 500x400) and 900x650")


WORKFLOWS = {"layout": layout}


def run_named():
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    if name not in WORKFLOWS:
        print(__doc__ + "\nWorkflows: " + ", ".join(WORKFLOWS))
        return 2
    return main(WORKFLOWS[name], __doc__, leading=1)


if __name__ == "__main__":
    sys.exit(run_named())
