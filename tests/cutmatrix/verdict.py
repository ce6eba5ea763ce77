"""What each cell must show, and the table the harness prints."""
from cells import BEHAVIOURS, KINDS, UPDATE_OK, point_named
from runner import UNKNOWN_DEVICE, at_target


# Why a unit cannot be brought back, told by what it ended as.
OTA_FOR_EVER = ("cannot be recovered: the unit comes back in OTA mode while its configuration "
                "page is erased, and the microcontroller is programmed only in application mode")
NO_VERSION = ("cannot be recovered: the unit fails its information request while its "
              "configuration page is erased, and no stage starts on a unit that is not identified")


def unrecoverable_cause(result):
    state = result["state"]
    if state["config-page"] != "erased":
        return None
    if state["mode"] == "ota":
        return OTA_FOR_EVER
    if UNKNOWN_DEVICE in result["shown"]:
        return NO_VERSION
    return None


def faults(cell, result, clean_flash, exact=True):
    """What is wrong with a cell's outcome; empty when it is as it must be. Where a cut lands
    only near its point (`exact` false: a gadget), the cut run's words are not held to it."""
    behaviour, point_name, kind = cell
    point = point_named(point_name)
    found = []
    if not result["landed"]:
        found.append("the cut never landed")
    for run in result["false_success"]:
        found.append(f"said it updated the unit, which it had not: {run}")
    expected = None
    if kind == "kill":
        expected = "(killed)"
    elif kind == "stop":
        expected = f"{UPDATE_OK} (status 0)"
    elif point.says_when(kind) is not None:
        said = point.says_when(kind)
        expected = f"{said} (status {0 if said == UPDATE_OK else 1})"
    if exact and expected is not None and not result["cut"].endswith(expected):
        found.append(f"the cut run ended with {result['cut']}, not {expected}")
    if not at_target(result["state"], clean_flash) and unrecoverable_cause(result) is None:
        found.append("not brought back, for no cause the harness knows: " + "; ".join(result["seen"]))
    return found


SOC_ONLY = ("the forced run in OTA mode served the SoC package alone: its Update OK leaves "
            "the microcontroller to a run in application mode")


def brings_back(result, clean_flash):
    if at_target(result["state"], clean_flash) and not result["steps"]:
        return "nothing: the unit is updated"
    steps = "; ".join(result["steps"])
    note = f" ({SOC_ONLY})" if result["soc_only"] else ""
    if at_target(result["state"], clean_flash):
        return steps + note
    cause = unrecoverable_cause(result) or "not brought back"
    return f"{cause}{note}; tried: {steps}"


def rows(results, clean_flash):
    """Markdown rows in the matrix's order, one per cell, keyed by behaviour."""
    tables = {}
    for cell, result in results:
        behaviour, point_name, kind = cell
        row = (f"| {point_named(point_name).text} | {KINDS[kind]} | {result['cut']} | "
               f"{brings_back(result, clean_flash)} |")
        tables.setdefault(behaviour, []).append(row)
    return tables


def markdown(tables):
    text = []
    for behaviour, lines in tables.items():
        text.append(f"A unit whose configuration page a cut left erased {BEHAVIOURS[behaviour]} "
                    f"(`torva-device-emu --erased-config {behaviour}`):")
        text.append("")
        text.append("| Cut at | Cut | The cut run ends with | What brings the unit back |")
        text.append("|---|---|---|---|")
        text.extend(lines)
        text.append("")
    return "\n".join(text)
