"""Writes pcapng files of usbmon packets (USB_LINUX_MMAPPED) for the dissector's tests: the
device's descriptors, then SET_REPORT and GET_REPORT on endpoint 0 and interrupt transfers on
0x02 and 0x81, each a submission and its completion."""
import struct

LINKTYPE_USB_LINUX_MMAPPED = 220
URB_IN_PROGRESS = -115


def _block(kind, body):
    body += b"\0" * (-len(body) % 4)
    length = len(body) + 12
    return struct.pack("<II", kind, length) + body + struct.pack("<I", length)


def _usbmon(urb, event, kind, endpoint, device, micros, status, length, data, setup):
    flags = (0 if setup else ord("-"), 0 if data else ord("<" if endpoint & 0x80 else ">"))
    head = struct.pack("<QBBBBHBBqiiII", urb, ord(event), kind, endpoint, device, 1, *flags,
                       micros // 1_000_000, micros % 1_000_000, status, length, len(data))
    head += (setup or b"\0" * 8) + struct.pack("<iiII", 1 if kind == 1 else 0, 0, 0, 0)
    return head + data


class Capture:
    def __init__(self):
        self.blocks = [
            _block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1)),
            _block(1, struct.pack("<HHI", LINKTYPE_USB_LINUX_MMAPPED, 0, 0x40000)),
        ]
        self.urb = 0
        self.micros = 1_700_000_000_000_000
        self.device = 0

    def _transfer(self, kind, endpoint, sent, asked, received, setup=None):
        self.urb += 1
        for event, data, status, length in (
            ("S", sent, URB_IN_PROGRESS, len(sent) + asked),
            ("C", received, 0, len(sent) + len(received)),
        ):
            self.micros += 100
            packet = _usbmon(self.urb, event, kind, endpoint, self.device, self.micros, status,
                             length, data, setup if event == "S" else None)
            stamp = struct.pack("<II", self.micros >> 32, self.micros & 0xFFFFFFFF)
            self.blocks.append(_block(6, struct.pack("<I", 0) + stamp +
                                      struct.pack("<II", len(packet), len(packet)) + packet))

    def attach(self, product):
        """A new device of the given product id, its descriptors first."""
        self.device += 1
        device = struct.pack("<BBHBBBBHHHBBBB", 18, 1, 0x200, 0, 0, 0, 64, 0x4E96, product,
                             0x100, 0, 0, 0, 1)
        configuration = bytes([9, 2, 41, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 3, 0, 0, 0,
                               9, 0x21, 0x11, 1, 0, 1, 0x22, 27, 0, 7, 5, 0x81, 3, 64, 0, 1,
                               7, 5, 0x02, 3, 64, 0, 1])
        for kind, answer in ((1, device), (2, configuration)):
            self._transfer(2, 0x80, b"", len(answer), answer,
                           struct.pack("<BBHHH", 0x80, 6, kind << 8, 0, len(answer)))

    def set_report(self, report):
        self._transfer(2, 0x00, report, 0, b"", struct.pack("<BBHHH", 0x21, 9, 0x200, 0, len(report)))

    def get_report(self, answer):
        self._transfer(2, 0x80, b"", 32, answer, struct.pack("<BBHHH", 0xA1, 1, 0x100, 0, 32))

    def write(self, report):
        self._transfer(1, 0x02, report, 0, b"")

    def read(self, answer):
        self._transfer(1, 0x81, b"", 64, answer)

    def save(self, path):
        with open(path, "wb") as out:
            out.write(b"".join(self.blocks))
