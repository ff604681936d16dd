#!/usr/bin/env python3
"""End to end: a user adds an oscillator from the Build tab and places it on the canvas, in the plug-in's
editor opened by plughost as a Linux DAW opens it, driven with xdotool on a private X server.

    build_tab_places_unit.py PLUGHOST PLUGIN.so

Runs itself again under its own xvfb-run, so it needs no display; exits with 77 (skipped) when
xvfb-run or xdotool is missing. The buttons are found in screenshots of the editor rather than at
fixed points, so the sidebar's layout may move them; nothing is compared with a stored picture.
"""
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
INNER = "TALVO_E2E_INNER"
MAPPED_TIMEOUT = 20.0  # seconds for the editor's window to appear
CLOSE_TIMEOUT = 20.0   # seconds for plughost to close the editor after SIGTERM
# The editor idles every 8 ms; a dozen ticks are enough for it to take queued input, for the audio
# thread to run the engine's commands and for the follow-ups to reach the canvas.
SETTLE = 0.1

# Fixed by the editor's layout at its default 1000 x 700 size: the circuit window, and the canvas that
# fills it, start below the toolbar right of the sidebar.
CANVAS_ORIGIN = (200, 30)
TOOLBAR_POINT = (210, 15)
SIDEBAR_POINT = (100, 650)
# The sidebar and toolbar fill: the theme's unfocused window fill (grey 43, alpha 230) darkened by 0.9,
# over the screen's background (0.3, 0.3, 0.32).
PANEL_FILL = tuple(43 * 0.9 * (230 / 255) + 255 * b * (1 - 230 / 255) for b in (0.3, 0.3, 0.32))
COLOUR_TOLERANCE = 4
# A free spot of the canvas, away from the input and output units.
PLACE_AT = (600, 200)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


# ---- PNG ------------------------------------------------------------------------------------------

def read_png(path):
    """(width, height, rows of (r, g, b) bytes) of an 8-bit RGB, non-interlaced PNG, as plughost writes."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG")
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 2 or interlace:
                fail(path + " is not 8-bit RGB")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def pixel(image, x, y):
    row = image[2][y]
    return tuple(row[3 * x:3 * x + 3])


def near(a, b, tolerance=COLOUR_TOLERANCE):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def bands(image, x, y0, y1, background):
    """The (top, bottom) runs of rows in column x, between y0 and y1, whose pixels differ from background."""
    found, top = [], None
    for y in range(y0, y1):
        inside = not near(pixel(image, x, y), background, 8)
        if inside and top is None:
            top = y
        elif not inside and top is not None:
            found.append((top, y))
            top = None
    if top is not None:
        found.append((top, y1))
    return found


def button_column(found):
    """The longest run of equally tall, evenly spaced bands: a column of buttons in a box layout."""
    best, run = [], []
    for band in found:
        if run and (abs((band[1] - band[0]) - (run[0][1] - run[0][0])) > 1 or
                    (len(run) > 1 and abs((band[0] - run[-1][0]) - (run[1][0] - run[0][0])) > 1)):
            run = [run[-1]] if abs((band[1] - band[0]) - (run[-1][1] - run[-1][0])) <= 1 else []
        run.append(band)
        if len(run) > len(best):
            best = list(run)
    return best


# ---- Driving the editor ---------------------------------------------------------------------------

class Editor:
    """One plughost editor session on the private display."""

    def __init__(self, plughost, plugin, screenshot, state=None):
        command = [plughost, "editor", plugin, "--seconds", "120", "--screenshot", screenshot]
        if state:
            command += ["--save-state", state]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # The plug-in's own window, mapped inside plughost's once the editor is open.
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^TALVOSynth$"],
                                   capture_output=True, text=True, timeout=MAPPED_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("the editor's window did not appear: " + self.process.communicate()[0])
        self.window = found.stdout.split()[0]
        time.sleep(SETTLE)

    def move(self, point):
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(point[0]), str(point[1])], check=True)
        time.sleep(SETTLE)

    def click(self, point):
        # The move comes first and on its own: the editor takes a click where the cursor last moved.
        self.move(point)
        subprocess.run(["xdotool", "click", "1"], check=True)
        time.sleep(SETTLE)

    def close(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            output = self.process.communicate(timeout=CLOSE_TIMEOUT)[0]
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("plughost did not close the editor on SIGTERM")
        if self.process.returncode != 0:
            fail("plughost editor failed: " + output)
        return output


def first_button(image, column_x, y0, y1, background, what):
    column = button_column(bands(image, column_x, y0, y1, background))
    if len(column) < 2:
        fail("no column of buttons found for " + what)
    top, bottom = column[0]
    return top, bottom


def popup_first_button(layout, popup):
    """The centre of the first button of the pop-up that the Oscillators group button opened: what changed
    right of the sidebar between the two pictures."""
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
    return (left + right) // 2, (top + bottom) // 2


def read_state_document(path):
    with open(path, "rb") as f:
        chunk = f.read()
    magic, _version, length = struct.unpack("<iii", chunk[:12])
    if magic != 0x70666674:
        fail("the saved state is not a program chunk")
    return json.loads(chunk[12:12 + length].decode())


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
    basic = popup_first_button(layout, read_png(popup_png))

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
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    if os.environ.get(INNER) != "1":
        for tool in ("xvfb-run", "xdotool"):
            if not shutil.which(tool):
                print("SKIP: %s is not installed" % tool)
                return SKIP
        env = dict(os.environ, **{INNER: "1"})
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable] + sys.argv,
                              env=env).returncode
    kept = os.environ.get("TALVO_E2E_KEEP")  # a folder that keeps the screenshots and the state
    if kept:
        os.makedirs(kept, exist_ok=True)
        run(sys.argv[1], sys.argv[2], kept)
        return 0
    with tempfile.TemporaryDirectory() as work:
        run(sys.argv[1], sys.argv[2], work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
