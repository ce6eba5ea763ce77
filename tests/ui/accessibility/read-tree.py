#!/usr/bin/python3
"""Reads the dialog's accessibility tree over AT-SPI, as a screen reader does, through a whole
update against the emulated device: the fields by their labels' names with their texts, the
progress bar's name and its value moving, the Update button's state, and the outcome box's
text. Presses Update and the box's OK through their accessible actions. Prints what it read;
exits 1 on the first thing that is not as a screen reader user needs it.
"""
import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support",
                                "atspi"))
from waiting import fail, wait_for  # noqa: E402

TITLE = "TORVA-LX2 Updater"
DEVICE_NAME = "TORVA-LX2 Updater"
CARRIED_VERSIONS = "M:V1.15  S:V1.23"
DEVICE_VERSIONS = "M:V1.14  S:V1.22"
UPDATE_OK = "Update OK,please plug out your device!"
FIELDS = ("Device:", "Device Version:", "File Version:")
# The whole bar: stage one fills 0..64, stage two 64..164.
PROGRESS_END = 164


def descendants(root):
    return pyatspi.utils.findAllDescendants(root, lambda node: node is not None)


def named(root, role_names, name):
    return [node for node in descendants(root)
            if node.getRoleName() in role_names and node.name == name]


def the_one(root, role_names, name):
    found = named(root, role_names, name)
    if len(found) != 1:
        fail("%d %s named %r, not one" % (len(found), "/".join(role_names), name))
    return found[0]


def once_there(root, role_names, name):
    """The one such node, or None while there is none (or, for a moment, more)."""
    found = named(root, role_names, name)
    return found[0] if len(found) == 1 else None


def has_state(node, state):
    return node.getState().contains(state)


def text_of(node):
    return node.queryText().getText(0, -1)


def press(node):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if "Press" not in names:
        fail("%r offers no Press action: %s" % (node.name, names))
    actions.doAction(names.index("Press"))


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    return next((app for app in desktop if app is not None and app.name == "torva-updater"), None)


def check_fields(dialog):
    fields = {}
    for name in FIELDS:
        field = the_one(dialog, ("text", "entry"), name)
        if not has_state(field, pyatspi.STATE_READ_ONLY):
            fail("the %r field is not read-only" % name)
        labels = [relation.getTarget(i) for relation in field.getRelationSet()
                  if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for i in range(relation.getNTargets())]
        if [label.name for label in labels] != [name] or labels[0].getRoleName() != "label":
            fail("the %r field is labelled by %s" % (name, [label.name for label in labels]))
        fields[name] = field
    print("fields: %s, read-only, each labelled by its label" % ", ".join(repr(n) for n in FIELDS))
    return fields


def follow_update(app, bar):
    """Samples the bar's value until the outcome box is there; returns the values and the box."""
    values = []

    def outcome_box():
        value = bar.queryValue().currentValue
        if not values or values[-1] != value:
            values.append(value)
        return next((node for node in app if node is not None and node.name == "Update"), None)

    box = wait_for("the outcome box", outcome_box, 120)
    return values, box


def main():
    app = wait_for("the application on the accessibility bus", application, 30)
    # The application joins the bus when Qt starts, the window a moment later.
    dialog = wait_for("the main window", lambda: once_there(app, ("dialog", "frame"), TITLE), 10)
    fields = check_fields(dialog)
    if text_of(fields["File Version:"]) != CARRIED_VERSIONS:
        fail("File Version reads %r" % text_of(fields["File Version:"]))
    bar = the_one(dialog, ("progress bar",), "Update progress:")
    if bar.queryValue().currentValue != 0:
        fail("the bar does not start at 0")
    button = the_one(dialog, ("push button",), "Update")
    print("progress bar: 'Update progress:' at 0; button 'Update' %s" %
          ("enabled" if has_state(button, pyatspi.STATE_SENSITIVE) else "disabled"))

    wait_for("the device in the Device field",
             lambda: text_of(fields["Device:"]) == DEVICE_NAME, 30)
    wait_for("Update enabled", lambda: has_state(button, pyatspi.STATE_SENSITIVE), 10)
    if text_of(fields["Device Version:"]) != DEVICE_VERSIONS:
        fail("Device Version reads %r" % text_of(fields["Device Version:"]))
    print("device found: Device %r, Device Version %r; Update enabled" %
          (DEVICE_NAME, DEVICE_VERSIONS))

    press(button)
    values, box = follow_update(app, bar)
    moving = [v for v in values if 0 < v < PROGRESS_END]
    if len(moving) < 3 or values != sorted(values) or values[-1] != PROGRESS_END:
        fail("the bar's value went %s" % values)
    if bar.queryValue().maximumValue != PROGRESS_END:
        fail("the bar's maximum is %s" % bar.queryValue().maximumValue)
    print("progress bar: %d values read on the way, %s ... %s of %s" %
          (len(values), values[:3], values[-1], bar.queryValue().maximumValue))

    texts = [node.name for node in descendants(box) if node.getRoleName() == "label"]
    if UPDATE_OK not in texts:
        fail("the box's labels read %s" % texts)
    print("outcome box %r (%s): %r" % (box.name, box.getRoleName(), UPDATE_OK))
    press(the_one(box, ("push button",), "OK"))
    wait_for("Update disabled", lambda: not has_state(button, pyatspi.STATE_SENSITIVE), 10)
    if text_of(fields["Device Version:"]) != CARRIED_VERSIONS:
        fail("Device Version reads %r after the update" % text_of(fields["Device Version:"]))
    print("after OK: Update disabled; Device Version %r" % CARRIED_VERSIONS)


if __name__ == "__main__":
    main()
