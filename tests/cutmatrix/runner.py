"""One cell: a whole update cut at a point by one kind of cut, then retried as a user would."""
import os
import signal
import subprocess
import tempfile
import time

from cells import DISCARD_READS, STAGE_ONE_CALLS, point_named
from emulator import Emulator

TARGET_M = "0x0115"
TARGET_S = "0x12300"
# Long enough for an OTA-mode identification and its re-attach, short enough that a cell
# that waits shows it.
REATTACH_DELAY_MS = 300
AWAY_WINDOW_MS = 1500  # the device's time away in the cell cut just after the hand-over
COMEBACK_S = 0.3  # how long an unplugged unit stays out
RUN_GUARD_S = 100  # a run still going after this is killed and counted as never ending
WAIT_S = "2"  # torva-update --wait: the device is there already, or comes within this
MOST_RETRIES = 4

NOTHING_PENDING = "Please plug out your device!"
UNKNOWN_DEVICE = "Unknown Device !"
SHOWN = (NOTHING_PENDING, UNKNOWN_DEVICE)  # field texts a retry's verdict looks for
UP_TO_DATE_STATUS = 2


class Run:
    def __init__(self, status, lines, forced):
        self.status = status  # exit status, "killed" or "no end"
        self.lines = lines
        self.forced = forced

    def shows(self, text):
        return any(text in line for line in self.lines)

    @property
    def says(self):
        # Progress lines carry a rate, which no two runs share.
        said = [line for line in self.lines if not line.startswith("Progress: ")]
        return said[-1] if said else ""

    def summary(self):
        status = self.status if isinstance(self.status, str) else f"status {self.status}"
        return f"{self.says} ({status})" if self.says else f"({status})"


class Updater:
    def __init__(self, program, emulator, directory):
        self.program = program
        self.emulator = emulator
        self.directory = directory
        self.runs = 0

    def start(self, force=False):
        self.runs += 1
        output = open(os.path.join(self.directory, f"run{self.runs}.out"), "w+")
        arguments = [self.program, *self.emulator.updater_arguments(), "--wait", WAIT_S]
        if force:
            arguments.append("--force")
        process = subprocess.Popen(arguments, stdout=output, stderr=subprocess.STDOUT)
        return process, output, force

    def finish(self, started, killed=False):
        process, output, force = started
        try:
            status = process.wait(RUN_GUARD_S)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            status = "no end"
        if killed:
            status = "killed"
        output.seek(0)
        lines = [line.rstrip("\n") for line in output if line.strip()]
        output.close()
        return Run(status, lines, force)

    def run(self, force=False):
        return self.finish(self.start(force))


def at_target(state, clean_flash):
    return (
        state["m-version"] == TARGET_M
        and state["s-version"] == TARGET_S
        and state["flash-crc"] == clean_flash
        and state["config-page"] == "written"
    )


class Cell:
    def __init__(self, programs, behaviour, point, kind, total, clean_flash, stop_s, udc=None):
        self.programs = programs
        self.udc = udc
        self.behaviour = behaviour
        self.point = point_named(point)
        self.kind = kind
        self.total = total
        self.clean_flash = clean_flash
        self.stop_s = stop_s

    def run(self):
        with tempfile.TemporaryDirectory(prefix="cutmatrix.") as directory:
            emulator = Emulator(self.programs["emulator"], directory,
                                ["--erased-config", self.behaviour], self.udc)
            try:
                return self._run(emulator, Updater(self.programs["update"], emulator, directory))
            finally:
                emulator.close()

    def _run(self, emulator, updater):
        away = self.point.hold is None
        emulator.command(f"reattach-delay {AWAY_WINDOW_MS if away else REATTACH_DELAY_MS}")
        emulator.device("reset")
        hold = None if away else self.point.call(self.total)
        if hold is not None:
            emulator.device("fault", f"hold-at {hold}")
        started = updater.start()
        landed = self._land(emulator, hold)
        cut = self._cut(emulator, updater, started) if landed else updater.finish(started)
        if away:
            emulator.command(f"reattach-delay {REATTACH_DELAY_MS}")
        result = {"cut": cut.summary(), "landed": landed, "false_success": [], "soc_only": []}
        self._check_success(cut, emulator, result)
        result.update(self._retry(emulator, updater, result))
        result["state"] = emulator.state()
        return result

    def _land(self, emulator, hold):
        if hold is None:
            # Away after the hand-over: every transfer of stage one made, device off the bus.
            return emulator.wait_for(
                lambda: emulator.calls() >= STAGE_ONE_CALLS - DISCARD_READS
                and not emulator.state()["attached"], 60)
        return emulator.wait_for(lambda: emulator.calls() >= hold, 60)

    def _cut(self, emulator, updater, started):
        process = started[0]
        if self.kind in ("unplug", "unplug-ota"):
            emulator.unplug()
            time.sleep(COMEBACK_S)
            emulator.replug("ota" if self.kind == "unplug-ota" else "app")
            return updater.finish(started)
        if self.kind == "kill":
            process.send_signal(signal.SIGKILL)
            process.wait()
            emulator.device("fault", "clear")
            return updater.finish(started, killed=True)
        process.send_signal(signal.SIGSTOP)
        emulator.device("fault", "clear")
        time.sleep(self.stop_s)
        process.send_signal(signal.SIGCONT)
        return updater.finish(started)

    def _check_success(self, run, emulator, result, in_ota=False):
        """A run that says it updated the unit must have; but a forced run on a unit waiting
        in OTA mode can see and serve the SoC alone, and says so for the SoC."""
        if run.status == 0 and not at_target(emulator.state(), self.clean_flash):
            kind = "soc_only" if run.forced and in_ota else "false_success"
            result[kind].append(run.summary())

    def _retry(self, emulator, updater, result):
        steps, seen, shown = [], [], set()
        force = replug = False
        for _ in range(MOST_RETRIES):
            if replug:
                emulator.unplug()
                emulator.replug("app")
                steps.append("replug in app mode")
            state = emulator.state()
            if at_target(state, self.clean_flash):
                break
            if not state["attached"]:
                emulator.replug("app")
                steps.append("replug in app mode")
            in_ota = emulator.state()["mode"] == "ota"
            run = updater.run(force)
            steps.append(f"{'run --force' if force else 'run again'} → {run.summary()}")
            seen.append(run.summary())
            shown.update(text for text in SHOWN if run.shows(text))
            self._check_success(run, emulator, result, in_ota)
            if at_target(emulator.state(), self.clean_flash):
                break
            # Up to date by its versions, or waiting in OTA mode: what --force is for.
            # A forced run that did not help is not tried twice.
            force = not force and (run.status in (0, UP_TO_DATE_STATUS)
                                   or run.shows(NOTHING_PENDING))
            replug = not force
        return {"steps": steps, "seen": seen, "shown": shown}
