#!/usr/bin/python3
"""torva.lua in tshark: a capture made with torva-update --capture against torva-device-emu
counts as many frames of each kind as the device model did, and Wireshark's own USB
dissector reads the capture; hand-made captures with protocol faults show them as expert
information; the fuzz corpora, written as captures, give no Lua error.

    dissector_test.py TORVA_UPDATE TORVA_DEVICE_EMU TORVA_LUA EMU_CONTROL CORPUS_DIR
"""
import collections
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import usbmon_capture  # noqa: E402

UPDATE, EMULATOR, LUA, EMU_CONTROL, CORPUS = sys.argv[1:6]
PACKAGE_LENGTH = 1854464

KIND = {"command": 1, "offer": 2, "chunk": 3, "answer_frame": 4, "info": 10, "checksum": 13,
        "request": 14, "idle": 15, "completion": 16}


def tshark(capture, *arguments, dissector=True):
    lua = ["-X", f"lua_script:{LUA}"] if dissector else []
    run = subprocess.run(["tshark", "-n", *lua, "-r", str(capture), *arguments],
                         capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        raise AssertionError(f"tshark failed: {run.stderr}")
    return run.stdout


def field_counts(capture, *fields, dissector=True):
    """How often each value of each field appears, by field."""
    arguments = ["-T", "fields", "-E", "occurrence=f"]
    for field in fields:
        arguments += ["-e", field]
    counts = {field: collections.Counter() for field in fields}
    for line in tshark(capture, *arguments, dissector=dissector).splitlines():
        for field, value in zip(fields, line.split("\t")):
            if value:
                counts[field][value] += 1
    return counts


def expert_messages(capture):
    return tshark(capture, "-q", "-z", "expert")


def command(op):
    return bytes([0xA5, op, 0x5A, op ^ 0xFF])


class CaptureOfAnUpdate(unittest.TestCase):
    """One whole update, stage one and stage two, against the emulator."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        socket = os.path.join(cls.dir.name, "emu.sock")
        cls.capture = pathlib.Path(cls.dir.name, "update.pcapng")
        emulator = subprocess.Popen([EMULATOR, "--socket", socket], stdout=subprocess.DEVNULL)
        try:
            for _ in range(500):
                if os.path.exists(socket):
                    break
                time.sleep(0.01)
            update = subprocess.run([UPDATE, "--emulator", socket, "--capture", str(cls.capture),
                                     "--wait", "30"], capture_output=True, text=True, timeout=300)
            cls.update_status = update.returncode
            counters = subprocess.run([EMU_CONTROL, socket, "counters", "1"], capture_output=True,
                                      text=True, check=True).stdout
            cls.counters = {name: int(value) for name, value in
                            (line.split() for line in counters.splitlines())}
        finally:
            emulator.terminate()
            emulator.wait()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_the_frames_of_each_kind_are_as_many_as_the_model_counted(self):
        self.assertEqual(self.update_status, 0)
        counts = field_counts(self.capture, "torva.kind", "torva.crc.ok", "torva.checksum.ok")
        kinds = {kind: counts["torva.kind"][str(value)] for kind, value in KIND.items()}
        c = self.counters
        self.assertEqual(kinds["command"] + kinds["offer"], c["command-frames"])
        self.assertEqual(kinds["chunk"] + kinds["answer_frame"], c["data-frames"])
        self.assertEqual(kinds["offer"], c["offers"])
        self.assertEqual(kinds["request"], c["data-requests"])
        self.assertEqual(kinds["idle"], c["idle-answers"])
        self.assertEqual(kinds["completion"], c["completions"])
        self.assertEqual(kinds["checksum"], c["checksums-answered"])
        self.assertEqual(counts["torva.crc.ok"], {"1": c["pieces-accepted"]})
        self.assertEqual(counts["torva.checksum.ok"], {"1": c["checksums-answered"]})
        self.assertGreater(c["pieces-accepted"], 1000)  # the whole package went over

    def test_wiresharks_own_usb_dissector_reads_every_transfer(self):
        counts = field_counts(self.capture, "usb.urb_type", "usbhid.setup.bRequest",
                              "usbhid.setup.ReportType", "usb.endpoint_address", "usb.idProduct",
                              dissector=False)
        urbs = counts["usb.urb_type"]
        self.assertEqual(urbs["'S'"], urbs["'C'"])
        self.assertEqual(urbs["'S'"], self.counters["send-calls"] + self.counters["read-calls"] + 4)
        requests = counts["usbhid.setup.bRequest"]  # SET_REPORT and GET_REPORT
        self.assertEqual(requests, {"0x09": self.counters["control-output-reports"],
                                    "0x01": self.counters["control-reads"]})
        self.assertEqual(set(counts["usbhid.setup.ReportType"]), {"1", "2"})  # input, output
        self.assertEqual(set(counts["usb.endpoint_address"]), {"0x00", "0x80", "0x02", "0x81"})
        self.assertEqual(set(counts["usb.idProduct"]), {"0x0001", "0x0002"})
        self.assertNotIn("Malformed", expert_messages(self.capture))


class ProtocolFaults(unittest.TestCase):
    """Pieces served wrongly, and a request past the package, in an OTA-mode device's capture."""

    def serve(self, capture, seq, offset, length, crc_of=None, answered_seq=None):
        payload = bytes((offset + i) & 0xFF for i in range(length))
        capture.set_report(command(0xE2) + bytes(60))
        capture.get_report(bytes([0, 0xE2, 0, 0x1D]) + struct.pack("<III", seq, offset, length)
                           + bytes(16))
        if length > 1536 or offset + length > PACKAGE_LENGTH:
            return
        crc = zlib.crc32(crc_of if crc_of is not None else payload)
        first = struct.pack("<II", crc, seq if answered_seq is None else answered_seq)
        rest = payload[56:]
        capture.set_report((first + payload[:56]).ljust(64, b"\0"))
        for at in range(0, len(rest), 64):
            capture.set_report(rest[at:at + 64].ljust(64, b"\0"))

    def test_each_fault_shows_as_its_expert_information_on_its_frame(self):
        capture = usbmon_capture.Capture()
        capture.attach(2)
        self.serve(capture, 1, 0, 200)                        # frames 5-16: a good piece
        self.serve(capture, 2, 200, 100, crc_of=b"other")     # a CRC that does not match
        self.serve(capture, 3, 300, 100, answered_seq=4)      # an answer out of sequence
        self.serve(capture, 4, PACKAGE_LENGTH - 4, 8)         # past the package
        self.serve(capture, 5, 0, 1537)                       # longer than a piece may be
        with tempfile.TemporaryDirectory() as dir:
            path = pathlib.Path(dir, "faults.pcapng")
            capture.save(path)
            lines = tshark(path, "-T", "fields", "-E", "occurrence=a", "-e", "torva.seq",
                           "-Y", "torva.expert.crc || torva.expert.sequence || "
                                 "torva.expert.past_package || torva.expert.too_long",
                           "-e", "_ws.expert.message").splitlines()
            good = field_counts(path, "torva.crc.ok")["torva.crc.ok"]
        self.assertEqual([line.split("\t") for line in lines], [
            ["", "CRC-32 does not match the bytes sent"],
            ["4", "Answer out of sequence"],
            ["4", "Data request past the package"],
            ["5", "Data request longer than 1536 bytes"],
        ])
        self.assertEqual(good, {"1": 2, "0": 1})


class FuzzCorpora(unittest.TestCase):
    """Any bytes, any length, in any frame of both exchanges and both modes."""

    def test_no_input_gives_a_lua_error(self):
        capture = usbmon_capture.Capture()
        files = sorted(p for p in pathlib.Path(CORPUS).rglob("*") if p.is_file())
        self.assertGreater(len(files), 10)
        for number, path in enumerate(files):
            data = path.read_bytes()
            capture.attach(1 + number % 2)
            for at in range(0, max(len(data), 1), 64):
                chunk = data[at:at + 64]
                capture.set_report(command(0xE2) + chunk[4:] if at % 192 == 0 else chunk)
                # after each poll a data request's header, with the corpus's fields
                answer = chunk[:32]
                capture.get_report(bytes([0, 0xE2, 0, 0x1D]) + answer[4:] if at % 192 == 0
                                   else answer)
                capture.write(command(0xE5) + chunk[4:] if at % 128 == 0 else chunk)
                capture.read(chunk)
        with tempfile.TemporaryDirectory() as dir:
            path = pathlib.Path(dir, "corpora.pcapng")
            capture.save(path)
            self.assertNotIn("Lua Error", expert_messages(path))
            self.assertGreater(field_counts(path, "torva.kind")["torva.kind"]["14"], 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
