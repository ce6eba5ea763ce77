"""What the accessibility-tree readers (tests/ui/accessibility, tests/station/window) share:
failing with a message, and polling a tree that changes under the reader."""
import sys
import time


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, condition, seconds):
    """Polls condition() until it gives something true, and returns that; fails after
    `seconds` (a hang guard, not a timing expectation)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = condition()
        except Exception:  # the tree changes under us while a window builds or ends
            value = None
        if value:
            return value
        time.sleep(0.02)
    fail("timed out waiting for " + what)
