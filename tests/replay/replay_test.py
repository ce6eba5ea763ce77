#!/usr/bin/python3
"""torva-device-emu --replay against torva-update: captures of failing updates, made with
torva-update --capture against the emulator, reproduce their failure; a host that sends
otherwise is told at the first frame that differs; a file that is no capture is refused.

    replay_test.py TORVA_UPDATE TORVA_DEVICE_EMU

The captures were made so (the second leaves the bus at its 30th call, in OTA mode):
    torva-device-emu --socket S --fault checksum-page=3
    torva-device-emu --socket S --m-version 0x0115 --reattach-delay 400 --fault unplug-at=30
    torva-update --emulator S --capture FILE --wait 10
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest

UPDATE, EMULATOR = sys.argv[1:3]
HERE = pathlib.Path(__file__).parent


class Replay:
    """torva-device-emu serving a capture, and what it said."""

    def __init__(self, capture, dir):
        self.socket = os.path.join(dir, "emu.sock")
        self.errors = open(os.path.join(dir, "emu.err"), "w+")
        self.process = subprocess.Popen([EMULATOR, "--socket", self.socket, "--replay", str(capture)],
                                        stdout=subprocess.DEVNULL, stderr=self.errors)
        for _ in range(500):
            if os.path.exists(self.socket) or self.process.poll() is not None:
                break
            time.sleep(0.01)

    def update(self):
        return subprocess.run([UPDATE, "--emulator", self.socket, "--wait", "10"],
                              capture_output=True, text=True, timeout=120)

    def said(self):
        self.process.terminate()
        self.process.wait()
        self.errors.seek(0)
        return self.errors.read()


class ReplayTest(unittest.TestCase):
    def test_a_captured_failure_happens_again(self):
        cases = [
            ("checksum-error.pcapng", "Error: Checksum error!", "frame 146"),
            ("ota-unplugged.pcapng", "Update: Update failed,please plug out and try again!",
             "frame 71"),
        ]
        for capture, message, end in cases:
            with self.subTest(capture), tempfile.TemporaryDirectory() as dir:
                replay = Replay(HERE / capture, dir)
                run = replay.update()
                said = replay.said()
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(message, run.stdout)
                self.assertEqual(said, "replay: the host did as captured, to the capture's end at "
                                       + end + "\n")

    def test_the_first_frame_the_host_sends_otherwise_is_told(self):
        data = bytearray((HERE / "checksum-error.pcapng").read_bytes())
        erase = data.find(bytes.fromhex("a5e35a1c00200000"))  # the first CMD_ERASE, page 16
        data[erase + 8] ^= 0xFF
        with tempfile.TemporaryDirectory() as dir:
            capture = pathlib.Path(dir, "changed.pcapng")
            capture.write_bytes(data)
            replay = Replay(capture, dir)
            run = replay.update()
            said = replay.said()
        self.assertEqual(run.returncode, 1)
        expected = "a5e35a1c00200000ef" + "00" * 55
        seen = "a5e35a1c0020000010" + "00" * 55
        self.assertEqual(said, "replay: the host differs from the capture at frame 15: the capture "
                               f"has interrupt OUT {expected}; the host sent interrupt OUT {seen}\n")

    def test_a_file_that_is_no_capture_is_refused(self):
        cases = [
            (b"", "not a pcapng or pcap file"),
            ((HERE / "checksum-error.pcapng").read_bytes()[:1000], "cut short"),
            # the headers alone
            ((HERE / "checksum-error.pcapng").read_bytes()[:48 + 20], "no TORVA-LX2"),
        ]
        for data, why in cases:
            with self.subTest(why), tempfile.TemporaryDirectory() as dir:
                capture = pathlib.Path(dir, "file")
                capture.write_bytes(data)
                run = subprocess.run([EMULATOR, "--socket", os.path.join(dir, "s"), "--replay",
                                      str(capture)], capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, 2)
                self.assertIn(why, run.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
