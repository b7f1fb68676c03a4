#!/usr/bin/env python3
"""marroway-ini's bash completion in an interactive bash, typed through a pseudo-terminal.

Usage: completion_test.py PROGRAM BUILD_DIR

Installs the program's files from BUILD_DIR into a scratch prefix (so the completion is
taken from where the install rule puts it), starts `bash -i` on a pseudo-terminal with
Debian's bash-completion loaded, types partial command lines and a Tab, and checks the
line the shell then holds (run as `printf` into a file) or the candidates it lists.
Exits 77 (skipped) when bash-completion is not installed.
"""
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
COMPLETION = "share/bash-completion/completions/marroway-ini"
PROMPT = "READY> "

APP_INI = (
    "[Window Settings]\nwidth=640\nwindow=1\n"
    "[recent]\na=1\nb=2\nit's=3\n"
    "[quote'd]\nk=v\n"
)
PROFILE_INI = "[alpha]\nx=1\n[beta]\ny=2\n"

# A partial line, then either the words the shell holds after one Tab, or candidates the
# listing must show and names it must not.
LINES = [
    ("marroway-ini mer", ["marroway-ini", "merge"]),
    ("marroway-ini --exi", ["marroway-ini", "--existing"]),
    ("marroway-ini --format=s", ["marroway-ini", "--format=sh"]),
    ("marroway-ini -f ap", ["marroway-ini", "-f", "app.ini"]),
    ("marroway-ini -f app.ini get Win", ["marroway-ini", "-f", "app.ini", "get",
                                         "Window Settings"]),
    ("marroway-ini --file=app.ini get Window\\ Settings wid",
     ["marroway-ini", "--file=app.ini", "get", "Window Settings", "width"]),
    ("marroway-ini -f app.ini section quo", ["marroway-ini", "-f", "app.ini", "section",
                                             "quote'd"]),
    ("marroway-ini -f app.ini set 'recent' it", ["marroway-ini", "-f", "app.ini", "set",
                                                "recent", "it's"]),
    ("marroway-ini --profile m", ["marroway-ini", "--profile", "m.ini"]),
    ("marroway-ini --profile=m", ["marroway-ini", "--profile=m.ini"]),
    ("marroway-ini --file=ap", ["marroway-ini", "--file=app.ini"]),
    ("marroway-ini -zf app.ini keys Win", ["marroway-ini", "-zf", "app.ini", "keys",
                                           "Window Settings"]),
    ("marroway-ini --profile=m.ini keys al", ["marroway-ini", "--profile=m.ini", "keys",
                                              "alpha"]),
    ("marroway-ini set al", ["marroway-ini", "set", "alpha"]),  # WIN.INI
]
LISTINGS = [
    ("marroway-ini ", ["get", "section", "keys", "sections", "set", "set-section", "merge",
                       "delete"], ["--file"]),
    ("marroway-ini -f app.ini delete ", ["Window\\ Settings", "recent", "quote\\'d"],
     ["alpha"]),
    ("marroway-ini -f app.ini get recent ", ["a", "b", "it\\'s"], ["width"]),
    ("marroway-ini -f app.ini merge --", ["--existing", "--format", "--null"], ["merge"]),
]


class Terminal:
    def __init__(self, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve("/bin/bash", ["bash", "--norc", "--noprofile", "-i"], env)
        self.seen = ""

    def read_until(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while text not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {text!r} in {self.seen[-2000:]!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                self.seen += os.read(self.fd, 65536).decode("utf-8", "replace")
        at = self.seen.index(text) + len(text)
        before, self.seen = self.seen[:at], self.seen[at:]
        return before

    def quiet(self, seconds=0.6):
        """What the shell prints until it has been quiet for a while."""
        while True:
            ready, _, _ = select.select([self.fd], [], [], seconds)
            if not ready:
                out, self.seen = self.seen, ""
                return out
            self.seen += os.read(self.fd, 65536).decode("utf-8", "replace")

    def send(self, text):
        os.write(self.fd, text.encode())

    def command(self, line):
        """Runs the line and waits for it to end: for the word DONE, which only the
        output holds (the echo of the typed line, redrawn at will, shows "DO NE")."""
        self.send(line + "; printf '%s%s\\n' DO NE\n")
        self.read_until("DONE\r\n")
        self.quiet(0.2)

    def close(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def main():
    program, build = sys.argv[1], sys.argv[2]
    if not os.path.exists(BASH_COMPLETION):
        print("bash-completion is not installed: skipped")
        return 77
    failures = []
    with tempfile.TemporaryDirectory(prefix="cli-completion-") as scratch:
        prefix = os.path.join(scratch, "prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--component",
                        "marroway"], check=True, stdout=subprocess.DEVNULL)
        script = os.path.join(prefix, COMPLETION)
        if not os.path.isfile(script):
            print(f"the install left no {COMPLETION}")
            return 1
        work = os.path.join(scratch, "work")
        profile = os.path.join(scratch, "config", "marroway")
        os.makedirs(work)
        os.makedirs(profile)
        for path, text in [(os.path.join(work, "app.ini"), APP_INI),
                           (os.path.join(profile, "m.ini"), PROFILE_INI),
                           (os.path.join(profile, "win.ini"), PROFILE_INI)]:
            with open(path, "w") as f:
                f.write(text)
        with open(os.path.join(scratch, "inputrc"), "w") as f:
            f.write("set show-all-if-ambiguous on\nset completion-display-width 0\n"
                    "set completion-query-items 0\nset page-completions off\n"
                    "set bell-style none\n")
        env = {"PATH": os.path.dirname(os.path.abspath(program)) + ":/usr/bin:/bin",
               "HOME": scratch, "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
               "INPUTRC": os.path.join(scratch, "inputrc"), "TERM": "dumb",
               "PS1": PROMPT, "LC_ALL": "C.UTF-8"}
        terminal = Terminal(env, work)
        try:
            check(terminal, script, os.path.join(scratch, "words"), failures)
        finally:
            terminal.close()
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def check(terminal, script, words_file, failures):
    terminal.command(f"source {BASH_COMPLETION}; source {script}")
    for partial, words in LINES:
        terminal.send(partial + "\t")
        terminal.quiet()
        # The completed line becomes printf's operands: one word a line in the file.
        terminal.command(f"\x01printf '%s\\n' \x05 >{words_file}")
        with open(words_file) as f:
            got = f.read().split("\n")[:-1]
        if got != words:
            failures.append(f"{partial!r}: the line became {got}, not {words}")
    for partial, shown, hidden in LISTINGS:
        terminal.send(partial + "\t")
        listed = [line.strip() for line in terminal.quiet().replace("\r", "").split("\n")]
        terminal.send("\x15")
        terminal.command("true")
        for name in shown:
            if name not in listed:
                failures.append(f"{partial!r}: {name!r} not listed in {listed}")
        for name in hidden:
            if name in listed:
                failures.append(f"{partial!r}: {name!r} listed")


if __name__ == "__main__":
    sys.exit(main())
