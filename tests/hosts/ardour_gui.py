#!/usr/bin/env python3
"""Drives Ardour 7's GUI as a musician does, on the X display it is given: opens the instrument's editor
from the mixer strip, adds an oscillator from the Build tab and places it on the canvas, saves the
session with ctrl+s and quits with ctrl+q; then opens the session again, finds the unit drawn where it
was put down, and saves once more. After each save the plug-in's chunk in the session file must hold
the unit at its place.

    ardour_gui.py SESSION-FOLDER SESSION-NAME WORK-FOLDER

Run by ardour_gui.sh, which provides the display, the JACK server and Ardour's configuration.
TALVO_E2E_KEEP=FOLDER keeps the screenshots there.
"""
import atexit
import base64
import ctypes
import ctypes.util
import json
import os
import re
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from editor_session import (CANVAS_ORIGIN, PANEL_FILL, PLACE_AT, POPUP_BODY_X, SETTLE, SIDEBAR_POINT,  # noqa: E402
                            TOOLBAR_POINT, fail, first_button, near, pixel, popup_buttons)

STARTUP_TIMEOUT = 60.0  # seconds for Ardour's main window to appear with the session
WAIT_TIMEOUT = 20.0     # seconds for the editor to appear, for a save to be written, for Ardour to quit
EDITOR_SIZE = (1000, 700)
# The mixer strip's entry of an instrument is filled with a dark red gradient, the fader's and the other
# built-in processors' entries with blue; the strip's name button is a light red. The entry is the
# first row of the window holding a run this long of the dark red.
ENTRY_RUN = 40


def entry_red(rgb):
    return 80 <= rgb[0] <= 150 and 1.8 * rgb[1] < rgb[0] and 1.8 * rgb[2] < rgb[0]


# ---- Screenshots ----------------------------------------------------------------------------------

class XImage(ctypes.Structure):
    _fields_ = ([(n, ctypes.c_int) for n in ("width", "height", "xoffset", "format")] +
                [("data", ctypes.POINTER(ctypes.c_ubyte))] +
                [(n, ctypes.c_int) for n in ("byte_order", "bitmap_unit", "bitmap_bit_order", "bitmap_pad",
                                             "depth", "bytes_per_line", "bits_per_pixel")])


class WindowAttributes(ctypes.Structure):
    # Only the size is read; the rest is room for the remaining members that Xlib fills.
    _fields_ = [(n, ctypes.c_int) for n in ("x", "y", "width", "height")] + [("rest", ctypes.c_byte * 256)]


class Screen:
    """Reads a window's pixels from the X server as (width, height, rows of r, g, b bytes)."""

    def __init__(self, keep):
        self.xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]
        self.xlib.XGetImage.restype = ctypes.POINTER(XImage)
        self.xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.xlib.XFree.argtypes = [ctypes.c_void_p]
        self.display = self.xlib.XOpenDisplay(None)
        if not self.display:
            fail("cannot open the X display")
        self.keep = keep

    def grab(self, window, name):
        size = WindowAttributes()
        if not self.xlib.XGetWindowAttributes(self.display, int(window), ctypes.byref(size)):
            fail("window %s is gone" % window)
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        found = self.xlib.XGetImage(self.display, int(window), 0, 0, size.width, size.height, all_planes, z_pixmap)
        if not found or found.contents.bits_per_pixel != 32:
            fail("cannot read the pixels of window %s" % window)
        image = found.contents
        width, height, stride = image.width, image.height, image.bytes_per_line
        raw = ctypes.string_at(image.data, stride * height)
        self.xlib.XFree(image.data)
        self.xlib.XFree(found)
        rows = []
        for y in range(height):
            line = raw[y * stride:y * stride + 4 * width]
            rgb = bytearray(3 * width)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]  # the server's B, G, R, pad
            rows.append(bytes(rgb))
        shot = (width, height, rows)
        if self.keep:
            write_png(shot, os.path.join(self.keep, name + ".png"))
        return shot


def write_png(shot, path):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", shot[0], shot[1], 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"".join(b"\0" + row for row in shot[2]))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b""))


# ---- Ardour ---------------------------------------------------------------------------------------

def xdotool(*args, timeout=WAIT_TIMEOUT):
    try:
        return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                              timeout=timeout).stdout.split("\n")[0].split()
    except subprocess.TimeoutExpired:
        return []


def visible(name, timeout):
    """The visible window named exactly so, waiting for it up to timeout seconds; None without one. Asked
    again and again rather than with --sync: a search stops at an X error when a window that it is
    looking at goes meanwhile, as Ardour's windows do while it starts."""
    def search():
        found = xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(name))
        return found[0] if found else None
    return until(search, timeout)


def windows():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True)
    return ", ".join(repr(" ".join(xdotool("getwindowname", w))) for w in found.stdout.split())


def until(condition, timeout=WAIT_TIMEOUT):
    """Polls condition until it gives something other than None, and gives that; None after timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result is not None:
            return result
        time.sleep(SETTLE)
    return None


def read_bank_document(text):
    """The state document of the first program in the bank chunk that Ardour keeps in its session."""
    found = re.search(r'<chunk program="0">([^<]*)</chunk>', text)
    if not found:
        fail("the session holds no plug-in chunk")
    chunk = base64.b64decode(found.group(1))
    magic, _version, name_length = struct.unpack("<iii", chunk[:12])
    if magic != 0x70666674:
        fail("the session's chunk is not a bank chunk")
    at = 12 + name_length  # past the program's name
    if chunk[at] != 1:
        fail("the bank's first program holds no state")
    length = struct.unpack("<i", chunk[at + 1:at + 5])[0]
    return json.loads(chunk[at + 5:at + 5 + length].decode())


class Ardour:
    """One run of Ardour's GUI on a session, from its main window's appearance to its quitting."""

    def __init__(self, folder, name, work, run):
        self.session = os.path.join(folder, name + ".ardour")
        self.log = os.path.join(work, "ardour-%s.log" % run)
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(["ardour", "--no-splash", "--no-announcements", self.session],
                                            stdout=log, stderr=subprocess.STDOUT, cwd=work)
        atexit.register(self.process.kill)  # a failed check leaves no Ardour behind
        self.main = visible(name + " - Ardour", STARTUP_TIMEOUT)
        if not self.main:
            self.stop("Ardour's main window did not appear")

    def stop(self, why):
        shown = windows()
        self.process.kill()
        self.process.wait()
        with open(self.log) as log:
            fail("%s (windows: %s); Ardour's log ends:\n%s" % (why, shown, log.read()[-3000:]))

    def keys(self, *keys):
        # Ardour's shortcuts belong to its main window; the plug-in's editor takes the focus when clicked.
        xdotool("windowfocus", "--sync", self.main)
        xdotool("key", *keys)

    def open_editor(self, screen):
        """Shows the mixer and double-clicks the instrument in the track's strip; the editor's window."""
        self.keys("alt+m")

        def entry():
            shot = screen.grab(self.main, "mixer")
            rows = []
            for y in range(shot[1]):
                run = 0
                for x in range(shot[0]):
                    run = run + 1 if entry_red(pixel(shot, x, y)) else 0
                    if run == ENTRY_RUN:
                        rows.append((x, y))
                        break
            return (rows[0][0], (rows[0][1] + rows[-1][1]) // 2) if rows else None

        point = until(entry)
        if not point:
            self.stop("no instrument in the mixer strip")
        xdotool("mousemove", "--window", self.main, *point)
        xdotool("click", "--repeat", 2, "--delay", 80, 1)
        return self.editor("double-clicking the instrument opened no editor")

    def editor(self, why):
        """The plug-in's own window inside Ardour's plug-in window, once it shows."""
        found = visible("TALVOSynth", WAIT_TIMEOUT)
        if not found:
            self.stop(why)
        return found

    def save(self):
        """Saves with ctrl+s; the state document in the saved session."""
        before = os.stat(self.session).st_mtime_ns
        self.keys("ctrl+s")

        def saved():
            if os.stat(self.session).st_mtime_ns == before:
                return None
            with open(self.session) as f:
                text = f.read()
            return text if text.rstrip().endswith("</Session>") else None

        text = until(saved)
        if not text:
            self.stop("ctrl+s saved no session")
        return read_bank_document(text)

    def quit(self):
        self.keys("ctrl+q")
        try:
            self.process.wait(timeout=WAIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.stop("Ardour did not quit on ctrl+q")
        if self.process.returncode != 0:
            self.stop("Ardour quit with %d" % self.process.returncode)


# ---- The workflow ---------------------------------------------------------------------------------

def drawn(screen, editor, name):
    """The editor's picture once it is drawn: the panels filled, and no change from one grab to the next."""
    shots = [None]

    def settled():
        shots.append(screen.grab(editor, name))
        previous, shot = shots[-2:]
        return shot if shot == previous and panels_filled(shot) else None

    shot = until(settled)
    check_panels(shot or shots[-1], name)
    if not shot:
        fail("%s: the editor's picture kept changing" % name)
    return shot


def panels_filled(shot):
    return all(near(pixel(shot, *point), PANEL_FILL) for point in (TOOLBAR_POINT, SIDEBAR_POINT))


def check_panels(shot, when):
    if shot[:2] != EDITOR_SIZE:
        fail("%s: the editor is %dx%d, not %dx%d" % ((when,) + shot[:2] + EDITOR_SIZE))
    for name, point in (("toolbar", TOOLBAR_POINT), ("sidebar", SIDEBAR_POINT)):
        if not near(pixel(shot, *point), PANEL_FILL):
            fail("%s: the %s at %s is %s, not the panel fill %s" %
                 (when, name, point, pixel(shot, *point), tuple(round(c) for c in PANEL_FILL)))


def placed_unit(document, when):
    """The one unit besides the input and output: (id, x, y) on the canvas."""
    units = document["synth"]["circuit"]["units"]
    added = [uid for uid in units if uid not in ("0", "1")]
    if len(added) != 1 or units[added[0]]["name"] != "basic":
        fail("%s: expected one 'basic' unit besides the input and output, found %s" % (when, units))
    place = document["gui"]["circuit"]["units"].get(added[0])
    if not place:
        fail("%s: the canvas saved no position for unit %s" % (when, added[0]))
    return added[0], place["x"], place["y"]


def click(window, point):
    # The move comes first and on its own: the editor takes a click where the cursor last moved.
    xdotool("mousemove", "--window", window, *point)
    time.sleep(SETTLE)
    xdotool("click", 1)
    time.sleep(SETTLE)


def run(folder, name, work):
    screen = Screen(os.environ.get("TALVO_E2E_KEEP"))

    # Open the instrument's editor, add "basic" from the Oscillators group, put it down, save and quit.
    ardour = Ardour(folder, name, work, "place")
    editor = ardour.open_editor(screen)
    layout = drawn(screen, editor, "layout")
    top, bottom = first_button(layout, 30, 0, EDITOR_SIZE[1], pixel(layout, *SIDEBAR_POINT), "the Build tab's groups")
    click(editor, (100, (top + bottom) // 2))
    # The pop-up's buttons are drawn once the pointer moves on, as it does on its way to them.
    xdotool("mousemove", "--window", editor, *SIDEBAR_POINT)
    time.sleep(SETTLE)
    click(editor, popup_buttons(layout, screen.grab(editor, "popup"), POPUP_BODY_X)[0])
    click(editor, PLACE_AT)
    placed = drawn(screen, editor, "placed")
    if near(pixel(placed, *PLACE_AT), pixel(layout, *PLACE_AT), 2):
        fail("nothing drawn where the unit was put down")
    uid, x, y = placed_unit(ardour.save(), "saved with ctrl+s")
    local = (PLACE_AT[0] - CANVAS_ORIGIN[0], PLACE_AT[1] - CANVAS_ORIGIN[1])
    # The unit is put down centred on the click: its corner lies up and left of the click, within a unit's size.
    if not (0 <= local[0] - x < 200 and 0 <= local[1] - y < 200):
        fail("unit placed at (%d, %d), the click was at (%d, %d) on the canvas" % (x, y, local[0], local[1]))
    ardour.quit()

    # The reopened session shows the editor again, as it was open when saved; it draws the unit where
    # it was, and a new save keeps it there.
    ardour = Ardour(folder, name, work, "reopen")
    reopened = drawn(screen, ardour.editor("the reopened session did not show the editor again"), "reopened")
    # Inside the unit's corner something is drawn; just outside it the empty canvas shows as it did.
    inside = (CANVAS_ORIGIN[0] + x + 2, CANVAS_ORIGIN[1] + y + 2)
    outside = (CANVAS_ORIGIN[0] + x - 3, CANVAS_ORIGIN[1] + y - 3)
    if near(pixel(reopened, *inside), pixel(layout, *inside), 2):
        fail("the reopened editor draws nothing at the unit's corner %s" % (inside,))
    if not near(pixel(reopened, *outside), pixel(layout, *outside), 2):
        fail("the reopened editor draws the unit beyond its corner, at %s" % (outside,))
    again = placed_unit(ardour.save(), "saved after reopening")
    if again != (uid, x, y):
        fail("the reopened session saved unit %s at (%d, %d), not %s at (%d, %d)" % (again + (uid, x, y)))
    ardour.quit()
    print("unit %s ('basic') placed at (%d, %d) in Ardour's GUI, drawn and saved there after reopening" % (uid, x, y))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    run(*sys.argv[1:])
