"""Reads the running program through the accessibility bus, as a screen reader does, and
checks what a blind user would hear: every text box has a name, every option button lies
in a named group that is not a window or a frame, Up and Down walk the four actions, and
after Go the message box tells its outcome whole and the value box's caret is at the
start of the value. Keys are pressed with xdotool. Run by accessibility_test.sh.
Usage: accessibility_test.py EXPECTED_VALUE
"""
import subprocess
import sys
import time

import pyatspi

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def wait_for(find, what, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.1)
    sys.exit("FAIL: " + what)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "marroway":
            return app
    return None


def windows(app, role):
    return [child for child in app if child is not None and child.getRole() == role]


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def named(node, name):
    return next(child for child in descendants(node) if child.name == name)


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "60", *names], check=True)


def checked(button):
    return button.getState().contains(pyatspi.STATE_CHECKED)


def main():
    value = sys.argv[1]
    app = wait_for(application, "the program is not on the accessibility bus")
    window = wait_for(lambda: windows(app, pyatspi.ROLE_FRAME), "no window")[0]
    nodes = list(descendants(window))

    texts = [n for n in nodes if n.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)]
    check(len(texts) == 8, f"{len(texts)} text boxes, not 8")
    for box in texts:
        check(box.name != "", f"a text box without a name, holding {box.queryText().getText(0, -1)!r}")

    radios = [n for n in nodes if n.getRole() == pyatspi.ROLE_RADIO_BUTTON]
    check(len(radios) == 6, f"{len(radios)} option buttons, not 6")
    for radio in radios:
        group = radio.parent
        check(group.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG),
              f"{radio.name!r} lies in a {group.getRoleName()}")
        check(group != window and group.name != "",
              f"{radio.name!r} lies in no named group but in {group.getRoleName()} {group.name!r}")
    groups = sorted({radio.parent.name for radio in radios})
    check(groups == ["Action", "Target"], f"groups {groups}")

    # Go has the focus: Tab, Tab, Tab reaches the selected action.
    actions = ["Query Value", "Query Multiple Value", "Write Value", "Write Multiple Value"]
    key("Tab", "Tab", "Tab")
    walked = []
    for _ in actions:
        walked.append(next(name for name in actions if checked(named(window, name))))
        key("Down")
    check(walked == actions, f"Down walks {walked}")
    check(checked(named(window, "Query Value")), "Down from the last action is not the first")
    key("shift+Tab", "shift+Tab", "shift+Tab", "Return")

    box = wait_for(lambda: windows(app, pyatspi.ROLE_DIALOG), "no message box after Go")[0]
    outcome = "Function Succeeds. Value is: \r\n" + value
    check(box.description == outcome,
          f"the box's description is {box.description[:80]!r}, not the outcome")
    key("Return")
    wait_for(lambda: not windows(app, pyatspi.ROLE_DIALOG), "the box did not close")

    value_box = named(window, "Key Value 1").queryText()
    check(value_box.getText(0, -1) == value, "the value box does not hold the value")
    check(value_box.caretOffset == 0, f"the value box's caret is at {value_box.caretOffset}")
    if failures:
        sys.exit(1)
    print("PASS")


main()
