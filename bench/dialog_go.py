#!/usr/bin/python3
"""Times the dialog from a click on Go to its message box being mapped, in the real
program on a private Xvfb, for the two texts that take longest to show: the listing of a
100,000-key section and a 300 KB value (of paths and words, and of one word). Each case runs five times in one program; the
median is printed against the 300 ms goal.

Usage: bench/dialog_go.py PATH_TO_MARROWAY   (needs Xvfb and python3-xlib)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK, display
from Xlib.ext import xtest

GOAL_MS = 300
RUNS = 5
# Pixel centres of controls in the window at scale 1, from the window's layout.
GO_BUTTON = (130, 218)
QUERY_MULTIPLE_VALUE = (25, 94)


def start_xvfb(work):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stderr=open(os.path.join(work, "xvfb.log"), "w"))
    os.close(write_end)
    number = os.read(read_end, 16).decode().strip()
    os.close(read_end)
    return xvfb, ":" + number


class Screen:
    def __init__(self, name):
        self.display = display.Display(name)
        self.root = self.display.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)

    def mapped_windows(self, title):
        found = []
        for window in self.root.query_tree().children:
            try:
                if (window.get_attributes().map_state == X.IsViewable
                        and window.get_wm_name() == title):
                    found.append(window)
            except Exception:  # the window went away meanwhile
                pass
        return found

    def wait_for_window(self, title, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            windows = self.mapped_windows(title)
            if windows:
                return windows[0]
            time.sleep(0.05)
        sys.exit("the window did not appear")

    def click(self, window, at):
        origin = window.translate_coords(self.root, 0, 0)
        xtest.fake_input(self.display, X.MotionNotify, x=-origin.x + at[0], y=-origin.y + at[1])
        xtest.fake_input(self.display, X.ButtonPress, 1)
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    def key(self, name):
        code = self.display.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.display, X.KeyPress, code)
        xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()

    def wait_for(self, kind, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while self.display.pending_events():
                event = self.display.next_event()
                if event.type == kind:
                    return time.monotonic()
            time.sleep(0.001)
        sys.exit("timed out waiting for the message box")

    def drain(self):
        while self.display.pending_events():
            self.display.next_event()


def time_go(screen, window, setup_clicks):
    """Milliseconds from each click on Go to the box's MapNotify, RUNS times."""
    for at in setup_clicks:
        screen.click(window, at)
    times = []
    for _ in range(RUNS):
        time.sleep(0.3)
        screen.drain()
        clicked = time.monotonic()
        screen.click(window, GO_BUTTON)
        mapped = screen.wait_for(X.MapNotify)
        times.append((mapped - clicked) * 1000)
        time.sleep(0.2)
        screen.key("Return")
        screen.wait_for(X.UnmapNotify)
    return times


def run_case(program, name, win_ini, setup_clicks, xdisplay, work):
    config = os.path.join(work, name)
    os.makedirs(os.path.join(config, "marroway"))
    with open(os.path.join(config, "marroway", "win.ini"), "w", newline="") as file:
        file.write(win_ini)
    env = dict(os.environ, DISPLAY=xdisplay, XDG_CONFIG_HOME=config,
               XDG_RUNTIME_DIR=work)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("QT_QPA_PLATFORM", None)
    app = subprocess.Popen([program], env=env, stderr=subprocess.DEVNULL)
    try:
        screen = Screen(xdisplay)
        window = screen.wait_for_window("Marroway")
        time.sleep(0.5)
        times = time_go(screen, window, setup_clicks)
    finally:
        app.kill()
        app.wait()
    median = statistics.median(times)
    runs = " ".join(f"{t:.0f}" for t in times)
    print(f"{name:<26} click on Go to box mapped: median {median:6.0f} ms "
          f"= {median / GOAL_MS:4.2f} x the {GOAL_MS} ms goal   (runs: {runs} ms)")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="dialog-bench-")
    xvfb, xdisplay = start_xvfb(work)
    try:
        listing = "[mci extensions]\r\n" + "".join(
            f"key{i}=value number {i}\r\n" for i in range(100000))
        paths = " ".join(f"C:\\Folder {i}\\Subfolder/file{i}.ini" for i in range(9000))
        run_case(program, "100,000-key listing", listing, [QUERY_MULTIPLE_VALUE], xdisplay, work)
        run_case(program, "300 KB value of paths", f"[mci extensions]\r\nAVI={paths[:300000]}\r\n",
                 [], xdisplay, work)
        run_case(program, "300 KB value, no space", f"[mci extensions]\r\nAVI={'x' * 300000}\r\n",
                 [], xdisplay, work)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
