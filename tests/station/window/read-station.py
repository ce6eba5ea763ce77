#!/usr/bin/python3
"""Drives torva-station against the device emulator and reads it as an operator and a screen
reader do: the tiles' parts by their accessible names (what each shows is its description),
and the results' colours and the size of their type from the screen's pixels. Units are
plugged and unplugged over the emulator's CONTROL while the window runs; closing goes
through Ctrl+Q (xdotool) and the close question's buttons (their accessible actions).

Usage: read-station.py WORK STATION UPDATER EMULATOR [--screenshot PNG]
Exits 1 at the first thing that is not as it should be.
"""
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support",
                                "atspi"))
from waiting import fail, wait_for  # noqa: E402

TITLE = "TORVA-LX2 Station"
QUESTION = "Close the station?"
# The colours src/ui/station/StationLook.h gives the results.
WORKING = (0x37, 0x47, 0x4F)
UPDATED = (0x1B, 0x7F, 0x3B)
FAILED = (0xC6, 0x28, 0x28)
# The heights the window's type is chosen for, in pixels of a 1920x1080 screen.
RESULT_CAPITALS = 40
PLACE_DIGITS = 30

work = sys.argv[1]
station, updater = (os.path.abspath(path) for path in sys.argv[2:4])
screenshot = sys.argv[sys.argv.index("--screenshot") + 1] if "--screenshot" in sys.argv else None
socket_path = os.path.join(work, "emulator.sock")


def control(command):
    """One CONTROL request of the emulator's protocol; its answer's text."""
    body = command.encode()
    message = bytes([0x0A]) + struct.pack("<H", len(body)) + body
    with socket.socket(socket.AF_UNIX) as connection:
        connection.connect(socket_path)
        connection.sendall(struct.pack("<I", len(message)) + message)
        reply = b""
        while len(reply) < 4 or len(reply) < 4 + struct.unpack("<I", reply[:4])[0]:
            chunk = connection.recv(4096)
            if not chunk:
                fail("the emulator closed the connection at %r" % command)
            reply += chunk
    if reply[5] != 0:
        fail("the emulator refused %r: %r" % (command, reply[8:]))
    return reply[8:].decode()


class Screen:
    """The whole screen as it is now, read through ImageMagick's import as a PPM."""

    def __init__(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                              check=True, capture_output=True).stdout
        fields = data.split(maxsplit=4)
        if fields[0] != b"P6" or fields[3] != b"255":
            fail("import wrote no 8-bit PPM")
        self.width, self.height, self.pixels = int(fields[1]), int(fields[2]), fields[4]

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def ink_height(self, box, is_ink):
        """How many rows from the first to the last that hold a pixel of ink within box."""
        x, y, w, h = box
        rows = [row for row in range(y, y + h)
                if any(is_ink(self.at(column, row)) for column in range(x, x + w))]
        return rows[-1] - rows[0] + 1 if rows else 0


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


class Window:
    def __init__(self, arguments, updater_path=updater):
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           TORVA_HID_EMULATOR=socket_path)
        self.log = open(os.path.join(work, "station.log"), "a")
        self.process = subprocess.Popen([station, "--updater", updater_path] + arguments,
                                        env=environment, stdout=self.log, stderr=self.log)
        self.app = wait_for("torva-station on the accessibility bus", self.find_app, 30)
        self.frame = wait_for("the window", lambda: self.named(self.app, TITLE), 10)

    def find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        return next((app for app in desktop if app is not None and app.name == "torva-station"
                     and app.description == station), None)

    @staticmethod
    def named(root, name):
        found = pyatspi.utils.findAllDescendants(root, lambda node: node.name == name)
        return found[0] if len(found) == 1 else None

    def tile(self, place):
        return self.named(self.frame, "Port " + place)

    def part(self, place, name):
        return self.named(self.tile(place), name)

    def shows(self, place, name):
        """What a part of a tile shows (its description)."""
        return self.part(place, name).description

    def bar(self, place):
        return self.part(place, "Progress").queryValue().currentValue

    def status(self):
        return self.named(self.frame, "Station").description

    def count(self, name):
        return self.named(self.frame, name).description

    def colour_of_result(self, place):
        x, y, _, _ = extents(self.part(place, "Result"))
        return Screen().at(x + 4, y + 4)

    def close(self):
        window = subprocess.run(["xdotool", "search", "--name", "^%s$" % TITLE], check=True,
                                capture_output=True, text=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+q"], check=True)

    def question(self):
        return next((node for node in self.app if node is not None and node.name == QUESTION),
                    None)

    def answer(self, button_name):
        box = wait_for("the close question", self.question, 10)
        labels = [node.name for node in pyatspi.utils.findAllDescendants(
            box, lambda node: node.getRoleName() == "label")]
        buttons = {node.name: node for node in pyatspi.utils.findAllDescendants(
            box, lambda node: node.getRoleName() == "push button")}
        actions = buttons[button_name].queryAction()
        actions.doAction(0)
        wait_for("the question to go", lambda: self.question() is None, 10)
        return labels, sorted(buttons)

    def ended(self, seconds):
        wait_for("torva-station to end", lambda: self.process.poll() is not None, seconds)
        if self.process.returncode != 0:
            fail("torva-station ended with status %d" % self.process.returncode)

    def children(self):
        """The pids of the processes torva-station started (its station)."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            if parent == self.process.pid:
                found.append(int(entry))
        return found


def expect(what, got, wanted):
    if got != wanted:
        fail("%s: %r, not %r" % (what, got, wanted))


def units_plugged_over_time():
    ports = ["1-1", "1-2"] + (["1-3"] if screenshot else [])
    control("unplug 1")
    results = os.path.join(work, "results.jsonl")
    arguments = []
    for port in ports:
        arguments += ["--port", port]
    w = Window(arguments + ["--results", results, "--station-name", "bench 1"])
    wait_for("the station watching", lambda: w.status().startswith("Watching for units at"), 10)
    lefts = []
    for port in ports:
        wait_for("the tile of " + port, lambda: w.tile(port), 10)
        expect(port + " before any unit", (w.shows(port, "Place"), w.shows(port, "Result"),
                                           w.shows(port, "Stage")),
               (port, "READY", "Waiting for a unit"))
        lefts.append(extents(w.tile(port))[0])
    if lefts != sorted(lefts):
        fail("the tiles are not in the ports' order: %s" % lefts)
    print("tiles %s there from the start, READY; %s" % (ports, w.status()))

    control("plug-at 1-2 app serial=TLX2-0002")
    wait_for("1-2 in flight", lambda: w.shows("1-2", "Result") == "UPDATING"
             and w.shows("1-2", "Stage").startswith("Stage ") and w.bar("1-2") > 0, 30)
    expect("1-2's serial number", w.shows("1-2", "Serial number"), "TLX2-0002")
    expect("the colour of a unit in flight", w.colour_of_result("1-2"), WORKING)
    print("1-2 in flight: %r, bar at %d, serial TLX2-0002" % (w.shows("1-2", "Stage"),
                                                               w.bar("1-2")))

    wait_for("1-2 updated", lambda: w.shows("1-2", "Result") == "UPDATED", 60)
    expect("the colour of an updated unit", w.colour_of_result("1-2"), UPDATED)
    expect("1-2's details", w.shows("1-2", "Details"), "Update OK,please plug out your device!")
    expect("1-2's stage", w.shows("1-2", "Stage"), "Done: unplug the unit")
    wait_for("the count of updated units", lambda: w.count("Updated") == "Updated 1", 10)
    print("1-2 updated: green; Updated 1")

    control("replug 1 app")
    wait_for("1-1 failed", lambda: w.shows("1-1", "Result") == "FAILED", 60)
    details = w.shows("1-1", "Details")
    if not details.startswith("Checksum error!\npage 5: "):
        fail("1-1's details read %r" % details)
    expect("1-1's serial number", w.shows("1-1", "Serial number"), "TLX2-0009")
    expect("the colour of a failed unit", w.colour_of_result("1-1"), FAILED)
    wait_for("the count of failed units", lambda: w.count("Failed") == "Failed 1", 10)
    screen = Screen()
    capitals = screen.ink_height(extents(w.part("1-1", "Result")), lambda p: min(p) > 200)
    digits = screen.ink_height(extents(w.part("1-1", "Place")), lambda p: max(p) < 80)
    if capitals < RESULT_CAPITALS or digits < PLACE_DIGITS:
        fail("the result's capitals are %d px high, the place's digits %d" % (capitals, digits))
    print("1-1 failed: red, %r; result capitals %d px high, place digits %d px" %
          (details, capitals, digits))

    # From here the units plugged in stay away after the hand-over: their runs stay in flight.
    control("reattach-delay 600000")
    if screenshot:
        control("plug-at 1-3 app serial=TLX2-0021")
        wait_for("1-3 in flight", lambda: w.bar("1-3") >= 40, 30)
        subprocess.run(["import", "-window", "root", "+dither", "-colors", "32", "png8:" + screenshot],
                       check=True)
        print("screenshot: " + screenshot)

    control("unplug 2")
    wait_for("1-2 freed", lambda: w.shows("1-2", "Stage") == "Port free: the unit has left", 10)
    expect("1-2's result once freed", w.shows("1-2", "Result"), "UPDATED")
    print("1-2 freed: its last result stays until the next unit")

    control("plug-at 1-2 app serial=TLX2-0003")
    wait_for("the next unit at 1-2", lambda: w.shows("1-2", "Serial number") == "TLX2-0003"
             and w.shows("1-2", "Result") == "UPDATING", 30)
    in_flight = 2 if screenshot else 1

    w.close()
    labels, buttons = w.answer("Keep working")
    expect("the question's buttons", buttons,
           ["Cut them now", "Keep working", "Let them finish, then close"])
    if "%d update(s) in flight." % in_flight not in labels:
        fail("the question reads %s" % labels)
    # A stop request sent would show at once as the window's closing line.
    if (w.process.poll() is not None or w.status().startswith("Closing")
            or w.shows("1-2", "Result") != "UPDATING"):
        fail("keep working did not keep the station working")
    print("close with a run in flight: asked %s; kept working" % labels)

    w.close()
    w.answer("Cut them now")
    w.ended(30)
    records = [json.loads(line) for line in open(results)]
    summed = [(r["place"], r["serial"], r["result"], r["station"]) for r in records]
    wanted = [("1-2", "TLX2-0002", "updated", "bench 1"), ("1-1", "TLX2-0009", "failed", "bench 1")]
    expect("the first records", summed[:2], wanted)
    cut = sorted(s[:3] for s in summed[2:])
    expect("the records of the runs cut",
           cut, sorted([("1-2", "TLX2-0003", "interrupted")] +
                       ([("1-3", "TLX2-0021", "interrupted")] if screenshot else [])))
    print("cut them now: the window closed; records %s" % [s[2] for s in summed])
    control("reattach-delay 0")


def nothing_in_flight_closes_and_a_dead_station_is_said():
    w = Window(["--port", "2-1"])
    wait_for("the station watching", lambda: w.status() == "Watching for units at 2-1.", 10)
    w.close()
    w.ended(10)
    print("close with nothing in flight: the window and its station ended without a question")

    w = Window(["--port", "2-1"])
    wait_for("the station watching", lambda: w.status() == "Watching for units at 2-1.", 10)
    for child in w.children():
        os.kill(child, signal.SIGKILL)
    said = wait_for("the station's death said", lambda: w.status().startswith(
        "torva-update --station was ended by a signal") and w.status(), 10)
    w.close()
    w.ended(10)
    print("the station killed: %r; the window then closed at once" % said)

    w = Window(["--port", "2-1"], updater_path=os.path.join(work, "no-such-program"))
    wait_for("the failure to start said",
             lambda: w.status().startswith("torva-update cannot be started: "), 10)
    w.close()
    w.ended(10)
    print("no station to start: said")


def main():
    units_plugged_over_time()
    nothing_in_flight_closes_and_a_dead_station_is_said()


if __name__ == "__main__":
    main()
