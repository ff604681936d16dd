"""What the editor workflows share: one plughost editor session driven with xdotool on a private X
server, its screenshots and saved states, renders through plughost, and the search for buttons in
screenshots. Nothing is compared with a stored picture: points come from the editor's fixed layout
or are found in screenshots of it.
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
FILE_TIMEOUT = 10.0    # seconds for a screenshot or state asked for on the control FIFO
RENDER_TIMEOUT = 60.0
# How long a step's result may take to show on a loaded machine (a sanitized build with every core
# busy takes seconds per frame): checks poll up to this long.
POLL_TIMEOUT = 20.0
# The pause after each input, as a hand paces its moves and presses (a press and the next move are
# not one gesture to the editor); what the input changes is polled for, not waited for.
SETTLE = 0.1

# Fixed by the editor's layout at its default 1000 x 700 size: the circuit window, and the canvas that
# fills it, start below the toolbar right of the sidebar.
EDITOR_SIZE = (1000, 700)
CANVAS_ORIGIN = (200, 30)
TOOLBAR_POINT = (210, 15)
SIDEBAR_POINT = (100, 650)
# The sidebar and toolbar fill: the theme's unfocused window fill (grey 43, alpha 230) darkened by 0.9,
# over the screen's background (0.3, 0.3, 0.32).
PANEL_FILL = tuple(43 * 0.9 * (230 / 255) + 255 * b * (1 - 230 / 255) for b in (0.3, 0.3, 0.32))
COLOUR_TOLERANCE = 4
# A free spot of the canvas, away from the input and output units.
PLACE_AT = (600, 200)
# The sidebar's tab header: "Build" then "Editor", left to right along its top.
BUILD_TAB = (50, 15)
EDITOR_TAB = (104, 15)
POPUP_BODY_X = 220
# The Build tab's groups in the registry's order.
GROUPS = ["Oscillators", "Modulators", "Filters", "Math", "Delays", "Processors", "Converters", "MIDI",
          "Visualizers"]


class Failed(Exception):
    """A check that did not hold; `Editor.until` retries it, `main` reports it."""


def fail(message):
    raise Failed(message)


def poll(check, timeout=POLL_TIMEOUT):
    """check()'s result once it passes (raises no Failed); its last failure when it still fails after
    `timeout` seconds. What the editor shows and saves follows input after its next idle ticks and frames,
    later still on a loaded machine, so a check of a step's result retries rather than waits a fixed time."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return check()
        except Failed:
            if time.monotonic() > deadline:
                raise
        time.sleep(0.05)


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
        if kind == 2:
            line = bytearray((p + q) & 255 for p, q in zip(line, previous))
        elif kind != 0:
            for i in range(stride):
                a = line[i - 3] if i >= 3 else 0
                b = previous[i]
                c = previous[i - 3] if i >= 3 else 0
                if kind == 1:
                    line[i] = (line[i] + a) & 255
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


def changed_box(before, after, x0, y0, x1, y1, step=2, tolerance=2):
    """The bounding box (left, top, right, bottom) of the pixels that differ between two screenshots, or None."""
    found = [(x, y) for y in range(y0, y1) for x in range(x0, x1, step)
             if not near(pixel(after, x, y), pixel(before, x, y), tolerance)]
    if not found:
        return None
    return min(p[0] for p in found), min(p[1] for p in found), max(p[0] for p in found), max(p[1] for p in found)


def count_differences(a, b, x0, y0, x1, y1, tolerance=8):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if not near(pixel(a, x, y), pixel(b, x, y), tolerance))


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


def first_button(image, column_x, y0, y1, background, what):
    column = button_column(bands(image, column_x, y0, y1, background))
    if len(column) < 2:
        fail("no column of buttons found for " + what)
    top, bottom = column[0]
    return top, bottom


def read_state_document(path):
    with open(path, "rb") as f:
        chunk = f.read()
    magic, _version, length = struct.unpack("<iii", chunk[:12])
    if magic != 0x70666674:
        fail("the saved state is not a program chunk")
    return json.loads(chunk[12:12 + length].decode())


# ---- Audio ----------------------------------------------------------------------------------------

def read_wav(path):
    """The (left, right) samples of the stereo float WAV file that plughost writes."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        fail(path + " is not a WAV file")
    at, channels, samples = 12, 0, b""
    while at + 8 <= len(data):
        kind, length = struct.unpack("<4sI", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"fmt ":
            fmt, channels, _rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if fmt not in (3, 0xFFFE) or bits != 32 or channels != 2:
                fail(path + " is not stereo 32-bit float")
        elif kind == b"data":
            samples = body
        at += 8 + length + (length & 1)
    values = struct.unpack("<%df" % (len(samples) // 4), samples)
    return values[0::2], values[1::2]


def rms(values):
    return (sum(v * v for v in values) / len(values)) ** 0.5 if values else 0.0


def render(plughost, plugin, state, notes, out, seconds=1.0):
    """Renders `notes` through the plug-in loaded with the chunk `state`; returns the left samples."""
    command = [plughost, "render", plugin, "--notes", notes, "--out", out, "--seconds", str(seconds)]
    if state:
        command += ["--state", state]
    done = subprocess.run(command, capture_output=True, text=True, timeout=RENDER_TIMEOUT)
    if done.returncode != 0:
        fail("plughost render failed: " + done.stdout + done.stderr)
    return read_wav(out)[0]


# ---- Driving the editor ---------------------------------------------------------------------------

RUNNING = []  # the sessions' processes, ended when a check fails while they run


class Editor:
    """One plughost editor session on the private display.

    `screenshot` and `state` are taken when the session closes; `load` is a chunk loaded before the
    editor opens, `notes` what the audio thread plays (plughost's note list, or "none"), `out` a WAV
    file of what it played. With `work`, a control FIFO there lets the session be photographed and
    saved while it runs (`shot`, `save`).
    """

    def __init__(self, plughost, plugin, screenshot=None, state=None, load=None, notes=None, out=None,
                 work=None, env=None):
        command = [plughost, "editor", plugin, "--seconds", "120"]
        for option, value in (("--screenshot", screenshot), ("--save-state", state), ("--state", load),
                              ("--notes", notes), ("--out", out)):
            if value:
                command += [option, value]
        self.work = work
        self.control = None
        self.shots = 0
        if work:
            self.control = os.path.join(work, "control-%d.fifo" % os.getpid())
            if os.path.exists(self.control):
                os.remove(self.control)
            os.mkfifo(self.control)
            command += ["--control", self.control]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        env=env)
        RUNNING.append(self.process)
        # The plug-in's own window, mapped inside plughost's once the editor is open.
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^TALVOSynth$"],
                                   capture_output=True, text=True, timeout=MAPPED_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("the editor's window did not appear: " + self.process.communicate()[0])
        self.window = found.stdout.split()[0]
        time.sleep(SETTLE)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True)
        time.sleep(SETTLE)

    def move(self, point):
        self.xdotool("mousemove", "--window", self.window, point[0], point[1])

    def click(self, point, button=1):
        # The move comes first and on its own: the editor takes a click where the cursor last moved.
        self.move(point)
        self.xdotool("click", button)

    def double_click(self, point):
        self.move(point)
        self.xdotool("click", "--repeat", 2, "--delay", 60, 1)

    def drag(self, start, end):
        """A left-button drag from start to end, through a point on the way, as a hand moves."""
        self.move(start)
        self.xdotool("mousedown", 1)
        self.move(((start[0] + end[0]) // 2, (start[1] + end[1]) // 2))
        self.move(end)
        self.xdotool("mouseup", 1)

    def type(self, text):
        self.xdotool("type", "--delay", 30, text)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def resize(self, width, height):
        """Resizes the plug-in's window as a window manager would; plughost's window follows it."""
        self.xdotool("windowsize", self.window, width, height)

    def _ask(self, command, path):
        if not self.control:
            fail("the session has no control FIFO")
        if os.path.exists(path):
            os.remove(path)
        with open(self.control, "w") as fifo:
            fifo.write("%s %s\n" % (command, path))
        deadline = time.monotonic() + FILE_TIMEOUT
        while not os.path.exists(path):
            if self.process.poll() is not None:
                fail("plughost ended while asked to %s: %s" % (command, self.process.communicate()[0]))
            if time.monotonic() > deadline:
                fail("plughost did not %s within %d s" % (command, FILE_TIMEOUT))
            time.sleep(0.02)
        return path

    def shot(self, name=None):
        """A screenshot of the running session, read back."""
        self.shots += 1
        path = os.path.join(self.work, name or "shot-%d.png" % self.shots)
        return read_png(self._ask("screenshot", path))

    def save(self, path):
        """The program chunk of the running session, saved to path; returns its state document."""
        return read_state_document(self._ask("save-state", path))

    def until(self, check, state=None, timeout=POLL_TIMEOUT):
        """Polls check(image) on fresh screenshots, or check(document, image) with a fresh save to `state`,
        until it passes; returns what it returned (the screenshot when it returned nothing)."""
        def attempt():
            if state:
                document = self.save(state)
                image = self.shot()
                return check(document, image) or (document, image)
            image = self.shot()
            return check(image) or image
        return poll(attempt, timeout)

    def close(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            output = self.process.communicate(timeout=CLOSE_TIMEOUT)[0]
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("plughost did not close the editor on SIGTERM")
        if self.control and os.path.exists(self.control):
            os.remove(self.control)
        if self.process.returncode != 0:
            fail("plughost editor failed: " + output)
        return output


def group_buttons(image):
    """The centres of the Build tab's group buttons, top to bottom, found in a screenshot of the tab."""
    sidebar = pixel(image, *SIDEBAR_POINT)
    # Left of the captions, well inside the buttons; the tab header's band above them is not one of the
    # evenly spaced column.
    column = button_column(bands(image, 30, 0, image[1], sidebar))
    if len(column) != len(GROUPS):
        fail("found %d group buttons on the Build tab, not %d" % (len(column), len(GROUPS)))
    return [(100, (top + bottom) // 2) for top, bottom in column]


def popup_buttons(before, after, x0=200):
    """The centres of the buttons of a pop-up that opened between two screenshots, top to bottom, looked
    for right of x0."""
    box = changed_box(before, after, x0, 0, after[0], after[1])
    if not box:
        fail("no pop-up opened")
    left, up, right, down = box
    column_x = left + (right - left) // 4
    counts = {}
    for y in range(up, down + 1):
        counts[pixel(after, column_x, y)] = counts.get(pixel(after, column_x, y), 0) + 1
    fill = max(counts, key=counts.get)  # the pop-up's own fill is its column's commonest colour
    found = bands(after, column_x, up, down + 1, fill)
    column = button_column(found) if len(found) > 1 else found
    if len(column) == 1:  # a lone button: the tallest band, not a sliver of the pop-up's edge
        column = [max(found, key=lambda band: band[1] - band[0])]
    if not column:
        fail("no buttons in the pop-up")
    return [((left + right) // 2, (top + bottom) // 2) for top, bottom in column]


def add_unit(editor, group, index, at, layout=None):
    """Adds the group's index-th unit type from the Build tab and puts it down centred at `at`; returns
    the saved document that holds it. A placed unit shows its page on the Editor tab: the Build tab is
    brought back first."""
    before = editor.save(os.path.join(editor.work, "before-add.chunk"))
    if not layout:
        editor.click(BUILD_TAB)
        layout = editor.until(lambda image: group_buttons(image) and None)
    editor.click(group_buttons(layout)[GROUPS.index(group)])

    def popup():
        # The pointer moves on toward the pop-up, as a hand does.
        editor.move(SIDEBAR_POINT)
        return popup_buttons(layout, editor.shot(), POPUP_BODY_X)
    # Right of the arrow that points from the pop-up back at its group's button.
    editor.click(poll(popup)[index])

    # Once the engine has added the unit, its placement rectangle follows the pointer, centred on it; a
    # click before that places nothing.
    nudge = [0]

    def following():
        nudge[0] ^= 1
        editor.move((at[0] + nudge[0], at[1]))
        if not changed_box(layout, editor.shot(), at[0] - 60, at[1] - 60, at[0] + 60, at[1] + 60):
            fail("no placement rectangle of a %s unit follows the pointer at %s" % (group, at))
    poll(following)
    editor.click(at)

    def placed(document, _image):
        if len(document["gui"]["circuit"]["units"]) != len(before["gui"]["circuit"]["units"]) + 1:
            fail("the %s unit put down at %s is not in the saved canvas" % (group, at))
        return document
    return editor.until(placed, os.path.join(editor.work, "added.chunk"))


def added_units(document):
    """The ids of the units besides the input and output, in id order."""
    return sorted((uid for uid in document["synth"]["circuit"]["units"] if uid not in ("0", "1")), key=int)


def main(run, usage, leading=0):
    """Runs `run(plughost, plugin, work)` under its own xvfb-run; 77 (skipped) without xvfb-run or xdotool.
    The plughost and plug-in paths are the last two arguments, after `leading` others. TALVO_E2E_KEEP
    names a folder that keeps the screenshots, states and sounds."""
    if len(sys.argv) != 3 + leading:
        print(usage)
        return 2
    if os.environ.get(INNER) != "1":
        for tool in ("xvfb-run", "xdotool"):
            if not shutil.which(tool):
                print("SKIP: %s is not installed" % tool)
                return SKIP
        env = dict(os.environ, **{INNER: "1"})
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable] + sys.argv,
                              env=env).returncode
    kept = os.environ.get("TALVO_E2E_KEEP")
    try:
        if kept:
            os.makedirs(kept, exist_ok=True)
            run(sys.argv[-2], sys.argv[-1], kept)
            return 0
        with tempfile.TemporaryDirectory() as work:
            run(sys.argv[-2], sys.argv[-1], work)
    except Failed as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        for process in RUNNING:
            if process.poll() is None:
                process.kill()
                process.wait()
    return 0
