"""The cells of the matrix: where a whole update is cut, and how.

A point is a number of transfers (sends and reads on the device, counted by the emulator
from the start of the run): the emulator's hold-at switch serves that transfer and holds
its caller, so the cut comes after exactly that many. A whole update makes, in order:

    1-2      identification (the information request and its answer)
    3        stage one's read that finds no answer left queued by a cut run (on a USB gadget
             the host's read is no call of the model, so there every later number is one less,
             within the transfer a gadget's count runs ahead anyway)
    4-5      stage one's version read
    6-15     page 16 erased and its eight data frames sent (its first visit)
    16-897   pages 0-15 and 17-63, 14 transfers each: erase and its answer, eight data
             frames, commit and its answer, checksum request and its answer
    898-911  page 16 again (its last visit), the same 14
    912-913  the final version read
    914      the hand-over (CMD_ENTER_OTA); the device is away until it attaches in OTA mode
    915-918  the version offer and the information request, each with its answer
    919-920  stage two's first poll and its answer (the request for the package header)
    921-     the header's answer frames, then a poll and the answer frames for each piece,
             and last a poll answered with the completion
"""

STAGE_ONE_CALLS = 914
# The read before the first frame that finds nothing queued: a call on the socket, none on a
# gadget.
DISCARD_READS = 1
FIRST_POLL = 919


def _page_start(page):
    """The erase of `page` on its visit among pages 0-63."""
    return 16 + 14 * (page if page < 16 else page - 1)


HALF_PAGE = _page_start(5) + 2 + 3  # four of page 5's eight data frames
PAGE_16_LAST = _page_start(64)  # the visit after page 63


class Point:
    def __init__(self, name, text, hold, unplugged_says):
        self.name = name
        self.text = text
        # The transfer held, or a function of the whole update's transfer count; None: the
        # cut comes while the device is away after the hand-over.
        self.hold = hold
        # What a run cut here by an unplug says last (stage one names the step that failed),
        # or that for each kind of unplug.
        self.unplugged_says = unplugged_says

    def says_when(self, kind):
        said = self.unplugged_says
        return said.get(kind) if isinstance(said, dict) else said

    def call(self, total):
        return self.hold(total) if callable(self.hold) else self.hold


ROM_UPDATE = "Error: Device Rom Update error!"
CHECKSUM_READ = "Error: Device Checksum Read error!"
STAGE_TWO_FAILED = "Update: Update failed,please plug out and try again!"
UPDATE_OK = "Update: Update OK,please plug out your device!"

POINTS = [
    Point("version-read", "stage one's version read", 4, "Error: Device version Read Error!"),
    Point("page16-erase", "page 16 erased", 6, "Error: Device Rom Erase error!"),
    Point("half-page", "page 5 half sent", HALF_PAGE, ROM_UPDATE),
    Point("before-checksum", "page 5 before its checksum", _page_start(5) + 11, CHECKSUM_READ),
    Point("page16-last", "page 16 written, before its checksum", PAGE_16_LAST + 11,
          CHECKSUM_READ),
    Point("before-handover", "just before the hand-over", STAGE_ONE_CALLS - 1,
          "Error: Firmware version error!"),
    # Back in application mode the console ends: the engine waits on with stage two pending.
    # Back in OTA mode it is the device the run waits for, and it is served.
    Point("after-handover", "just after the hand-over (device away)", None,
          {"unplug": "The device came back in application mode after the hand-over.",
           "unplug-ota": UPDATE_OK}),
    Point("offer", "stage two's version offer", STAGE_ONE_CALLS + 1,
          "Error: Check Device Fail,please plug out and try again!"),
    Point("first-poll", "stage two's first poll", FIRST_POLL, STAGE_TWO_FAILED),
    Point("header", "the package header", FIRST_POLL + 2, STAGE_TWO_FAILED),
    Point("middle", "the middle of the package", lambda total: (FIRST_POLL + total) // 2,
          STAGE_TWO_FAILED),
    Point("last-piece", "the last piece", lambda total: total - 2, STAGE_TWO_FAILED),
    Point("completion", "after completion, before the verdict", lambda total: total,
          STAGE_TWO_FAILED),
]

KINDS = {
    "unplug": "unplugged, back in application mode",
    "unplug-ota": "unplugged, back in OTA mode",
    "kill": "updater killed (SIGKILL)",
    "stop": "updater stopped (SIGSTOP), then continued",
}

# What a unit does when it comes back in application mode with its configuration page
# erased (torva-device-emu --erased-config).
BEHAVIOURS = {
    "app": "answers in application mode with its old versions",
    "ota": "stays in OTA mode",
    "no-version": "fails its information request until programmed",
}

# A few cells of each kind, and of each behaviour, for scripts/test.
REDUCED = [
    ("app", "half-page", "unplug"),
    ("app", "header", "unplug"),
    ("app", "page16-erase", "unplug-ota"),
    ("app", "after-handover", "unplug-ota"),
    ("app", "page16-last", "kill"),
    ("app", "first-poll", "kill"),
    ("app", "before-checksum", "stop"),
    ("app", "middle", "stop"),
    ("ota", "half-page", "unplug"),
    ("no-version", "half-page", "unplug"),
]


def point_named(name):
    return next(point for point in POINTS if point.name == name)


def all_cells():
    return [(b, p.name, k) for b in BEHAVIOURS for p in POINTS for k in KINDS]
