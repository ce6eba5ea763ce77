"""torva-device-emu as a process of its own, driven through its CONTROL commands."""
import os
import socket
import struct
import subprocess
import time

CONTROL = 0x0A
DEVICE = "1"  # the TORVA-LX2 plugged in at the emulator's start


def _receive(connection, count):
    data = b""
    while len(data) < count:
        chunk = connection.recv(count - len(data))
        if not chunk:
            raise ConnectionError("the emulator closed the connection")
        data += chunk
    return data


def control(path, command):
    """Sends one CONTROL command; returns (status, answer text)."""
    text = command.encode()
    body = bytes([CONTROL]) + struct.pack("<H", len(text)) + text
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.settimeout(30)
        connection.connect(path)
        connection.sendall(struct.pack("<I", len(body)) + body)
        (length,) = struct.unpack("<I", _receive(connection, 4))
        reply = _receive(connection, length)
    (size,) = struct.unpack("<H", reply[2:4])
    return reply[1], reply[4 : 4 + size].decode(errors="replace")


def fields(text):
    """'name value' lines as a dictionary of the first word to the rest."""
    result = {}
    for line in text.splitlines():
        name, _, value = line.partition(" ")
        result[name] = value
    return result


class Emulator:
    """The emulator on a socket in `directory`; with `udc`, also a real USB device on that
    controller (as root, in the guest), which the updater then finds through libusb."""

    def __init__(self, program, directory, options, udc=None):
        self.socket = os.path.join(directory, "emulator.sock")
        self.udc = udc
        self.log = open(os.path.join(directory, "emulator.log"), "w")
        gadget = ["--gadget", "cutmatrix", "--udc", udc] if udc else []
        self.process = subprocess.Popen(
            [program, "--socket", self.socket, "--no-foreign", *gadget, *options],
            stdout=self.log,
            stderr=subprocess.STDOUT,
        )
        if not self.wait_for(self._ready, 60) or self.process.poll() is not None:
            self.close()
            raise RuntimeError("torva-device-emu did not start")

    def _ready(self):
        if self.process.poll() is not None:
            return True  # and the caller's look at the socket fails
        try:
            control(self.socket, "list")
        except OSError:
            return False
        if not self.udc:
            return True
        with open(f"/sys/class/udc/{self.udc}/state") as state:
            return state.read().strip() == "configured"

    def updater_arguments(self):
        """How torva-update finds this device."""
        return [] if self.udc else ["--emulator", self.socket]

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        self.log.close()

    def command(self, text):
        """A command the emulator must accept."""
        status, answer = control(self.socket, text)
        if status != 0:
            raise RuntimeError(f"{text}: {answer.strip()}")
        return answer

    def device(self, verb, rest=""):
        return self.command(f"{verb} {DEVICE} {rest}".strip())

    def state(self):
        text = self.device("state")
        first = text.splitlines()[0].split()
        state = fields(text)
        state["mode"] = first[2]
        state["attached"] = first[3] == "attached"
        return state

    def calls(self):
        counters = fields(self.device("counters"))
        return int(counters["send-calls"]) + int(counters["read-calls"])

    def wait_for(self, test, limit):
        """Polls `test` until it holds; False after `limit` seconds."""
        give_up = time.monotonic() + limit
        while not test():
            if time.monotonic() > give_up:
                return False
            time.sleep(0.005)
        return True

    def unplug(self):
        # Refused when the device is already off the bus (away after the hand-over): the
        # unplug then calls off its return, which is what it is for.
        control(self.socket, f"unplug {DEVICE}")

    def replug(self, mode):
        self.device("replug", mode)
