#!/usr/bin/env python3
"""Times the store against the INI tools a user would otherwise pick, as whole processes.

Usage: bench/compare.py [--quick] [--sizes 1,10,100] [--runs N] [--out DIR]

Builds marroway-ini (the store as its users run it) and the peers' drivers in
build/bench-peers, generates INI files of each size (MiB) in a
temporary directory, and times three operations on each: read one key near the end,
list one 1,000-entry section, write one key in the middle. Every tool gets a warm-up
run, then N timed runs; the tools take turns run by run, in a rotating order, so that
drift of the machine hits all alike. A tool whose run is expected to take longer than
SLOW_SECONDS is timed once, without a warm-up (earlier runs have warmed the page cache),
and one expected to take longer than --max-run-seconds (90) is not run at that size: the
table shows the time expected from the smaller size instead.
Every run's result is checked: the value read, the number of entries listed, and after
a write the new value read back from the file (and, for the store, every other byte kept).

Prints one table per size (median wall time, peak resident memory, ratios to the store
and to the floor) and writes the tables to DIR/benchmarks.md and a plot to
DIR/benchmarks.png (DIR is docs/, or build/bench-peers/quick with --quick).
The Debian packages it needs are installed with apt-get when run as root; otherwise the
apt-get line is printed.
"""
import argparse
import collections
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench-peers")
DRIVERS = os.path.join(BUILD, "bench")
MARROWAY_INI = os.path.join(BUILD, "cli", "marroway-ini")
STORE = "marroway-ini"  # the tool the others are measured against
PACKAGES = ["cmake", "make", "g++", "pkg-config", "libgtest-dev", "libgmock-dev",
            "qt6-base-dev", "libinih-dev", "libsimpleini-dev", "crudini", "git", "python3",
            "gnuplot-nox"]
TARGETS = ["make_ini", "measure_run", "copy_fsync", "marroway-ini", "inih_driver",
           "simpleini_driver", "qsettings_driver"]
SLOW_SECONDS = 5.0  # a tool expected to be slower than this a run is timed once
MAX_RUN_SECONDS = 90.0  # the default limit past which a tool is not run at a size

# The names the generator places in every file (bench/ini_generator.h).
END_SECTION, END_KEY, END_VALUE = "End-Target", "FindMe", "the value near the end"
BIG_SECTION, BIG_ENTRIES = "Big-Section", 1000
MIDDLE_SECTION, MIDDLE_KEY, MIDDLE_VALUE = "Middle-Target", "ChangeMe", "original middle value"

PLOT_COLOURS = ["#d62728", "#1f77b4", "#2ca02c", "#9467bd", "#8c564b", "#e377c2", "#ff7f0e",
                "#555555", "#999999", "#222222"]
OPERATIONS = [("get", "read key"), ("section", "list section"), ("set", "write key")]
FLOOR_OF = {"get": "cat", "section": "cat", "set": "copy+fsync"}


class Tool:
    """One tool: how to call it for each operation it supports, as an argv."""

    def __init__(self, name, kind, commands, keeps_bytes=False, plain_locale=False):
        self.name = name
        self.kind = kind  # "store", "peer" or "floor"
        self.commands = commands  # operation -> function(path, value) -> argv
        self.keeps_bytes = keeps_bytes  # promises to change nothing but the written line
        self.plain_locale = plain_locale  # run under LC_ALL=C, as a floor should be


def driver_tool(name, program, can_write=True, keeps_bytes=False, kind="peer"):
    """A tool called through a driver with the command line of bench/driver_main.h."""
    commands = {
        "get": lambda path, value: [*program, "get", path, END_SECTION, END_KEY],
        "section": lambda path, value: [*program, "section", path, BIG_SECTION],
    }
    if can_write:
        commands["set"] = lambda path, value: [*program, "set", path, MIDDLE_SECTION,
                                               MIDDLE_KEY, value]
    return Tool(name, kind, commands, keeps_bytes)


def all_tools():
    def driver(name):
        return [os.path.join(DRIVERS, name)]

    return [
        Tool(STORE, "store", {
            "get": lambda path, value: [MARROWAY_INI, "--file", path, "get", END_SECTION,
                                        END_KEY],
            "section": lambda path, value: [MARROWAY_INI, "--file", path, "section",
                                            BIG_SECTION],
            "set": lambda path, value: [MARROWAY_INI, "--file", path, "set", MIDDLE_SECTION,
                                        MIDDLE_KEY, value],
        }, keeps_bytes=True),
        driver_tool("inih", driver("inih_driver"), can_write=False),
        driver_tool("SimpleIni", driver("simpleini_driver")),
        driver_tool("QSettings", driver("qsettings_driver")),
        Tool("git config", "peer", {
            "get": lambda path, value: ["git", "config", "--file", path, "--get",
                                        f"{END_SECTION}.{END_KEY}"],
            "section": lambda path, value: ["git", "config", "--file", path, "--get-regexp",
                                            "^" + re.escape(BIG_SECTION.lower()) + r"\."],
            "set": lambda path, value: ["git", "config", "--file", path,
                                        f"{MIDDLE_SECTION}.{MIDDLE_KEY}", value],
        }),
        Tool("crudini", "peer", {
            "get": lambda path, value: ["crudini", "--get", path, END_SECTION, END_KEY],
            "section": lambda path, value: ["crudini", "--get", "--format=lines", path,
                                            BIG_SECTION],
            "set": lambda path, value: ["crudini", "--set", path, MIDDLE_SECTION, MIDDLE_KEY,
                                        value],
        }),
        driver_tool("configparser",
                    [sys.executable, os.path.join(ROOT, "bench", "configparser_driver.py")]),
        Tool("cat", "floor", {
            "get": lambda path, value: ["cat", path],
            "section": lambda path, value: ["cat", path],
        }, plain_locale=True),
        Tool("grep -F", "floor", {
            "get": lambda path, value: ["grep", "-F", "--", f"{END_KEY}=", path],
            "section": lambda path, value: ["grep", "-F", "--", f"[{BIG_SECTION}]", path],
        }, plain_locale=True),
        Tool("copy+fsync", "floor", {
            "set": lambda path, value: [os.path.join(DRIVERS, "copy_fsync"), path,
                                        path + ".copy"],
        }),
        Tool("atomic replace", "floor", {
            "set": lambda path, value: [os.path.join(DRIVERS, "copy_fsync"), "--replace", path],
        }),
    ]


def ensure_packages():
    missing = [package for package in PACKAGES if not package_installed(package)]
    if not missing:
        return
    line = "apt-get install -y --no-install-recommends " + " ".join(missing)
    if os.geteuid() != 0:
        sys.exit(f"Missing Debian packages. Install them with:\n  sudo {line}\n"
                 "then run this command again.")
    print(f"Installing missing packages: {' '.join(missing)}", flush=True)
    environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=environment)
    subprocess.run(line.split() + ["-qq"], check=True, env=environment)


def package_installed(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                            capture_output=True, text=True)
    return result.returncode == 0 and "install ok installed" in result.stdout


def build_drivers():
    print("Building marroway-ini and the drivers in build/bench-peers ...", flush=True)
    for step in (["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                  "-DMARROWAY_GUI=OFF", "-DMARROWAY_BENCH=OFF", "-DMARROWAY_BENCH_PEERS=ON"],
                 ["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 1), "--target",
                  *TARGETS]):
        built = subprocess.run(step, capture_output=True, text=True)
        if built.returncode != 0:
            sys.exit(f"{' '.join(step)} failed:\n{built.stdout}{built.stderr}")


class Run:
    def __init__(self, seconds, peak_kib, exit_code, output):
        self.seconds = seconds
        self.peak_kib = peak_kib
        self.exit_code = exit_code
        self.output = output


def run_process(argv, scratch, plain_locale, keep_output):
    """Runs argv under measure_run, with stdout to a file (or /dev/null)."""
    out_path = os.path.join(scratch, "stdout") if keep_output else os.devnull
    err_path = os.path.join(scratch, "stderr")
    report_path = os.path.join(scratch, "report")
    environment = dict(os.environ, LC_ALL="C") if plain_locale else dict(os.environ)
    with open(os.devnull, "rb") as stdin, open(out_path, "wb") as stdout, \
            open(err_path, "wb") as stderr:
        subprocess.run([os.path.join(DRIVERS, "measure_run"), report_path, *argv], check=True,
                       stdin=stdin, stdout=stdout, stderr=stderr, env=environment)
    seconds, peak_kib, exit_code = read_text(report_path).split()
    output = read_text(out_path) if keep_output else ""
    if int(exit_code) != 0:
        output += read_text(err_path)
    return Run(float(seconds), int(peak_kib), int(exit_code), output)


def read_text(path):
    with open(path, "rb") as file:
        return file.read().decode("utf-8", "replace")


def read_back(data, section, key):
    """The value of key in section, found the way every tool reads it, or None."""
    header = re.search(rb"^[ \t]*\[[ \t]*" + re.escape(section.encode()) + rb"[ \t]*\][ \t]*$",
                       data, re.M | re.I)
    if header is None:
        return None
    following = re.compile(rb"^[ \t]*\[", re.M).search(data, header.end())
    body = data[header.end():following.start() if following else len(data)]
    line = re.search(rb"^[ \t]*" + re.escape(key.encode()) + rb"[ \t]*=[ \t]*(.*?)[ \t\r]*$",
                     body, re.M | re.I)
    return line.group(1).decode("utf-8", "replace") if line else None


def lines_changed(original_lines, new_data):
    """How many of the original lines the new file no longer holds."""
    return sum((original_lines - collections.Counter(new_data.split(b"\n"))).values())


class WriteChecker:
    """Checks a write: the new value reads back and, for tools that promise to keep every
    other byte, the file is the original with that one line changed."""

    def __init__(self, original):
        self.original = original
        self.original_lines = None

    def problem(self, tool, path, value):
        with open(path, "rb") as file:
            data = file.read()
        if read_back(data, MIDDLE_SECTION, MIDDLE_KEY) != value:
            return "the new value does not read back"
        if tool.keeps_bytes:
            old_line = f"\n{MIDDLE_KEY}={MIDDLE_VALUE}\n".encode()
            expected = self.original.replace(old_line, f"\n{MIDDLE_KEY}={value}\n".encode(), 1)
            if data != expected:
                return "bytes other than the written line changed"
        return None

    def count_changed(self, path):
        if self.original_lines is None:
            self.original_lines = collections.Counter(self.original.split(b"\n"))
        with open(path, "rb") as file:
            return lines_changed(self.original_lines, file.read())


def read_problem(tool, operation, run):
    """What is wrong with a run's output; floors are only asked to succeed."""
    if run.exit_code != 0:
        return f"exit status {run.exit_code}: {run.output.strip()[:200]}"
    if tool.kind == "floor":
        return None
    if operation == "get" and run.output.strip() != END_VALUE:
        return f"read {run.output.strip()[:80]!r}"
    if operation == "section":
        entries = len([line for line in run.output.splitlines() if line.strip()])
        if entries != BIG_ENTRIES:
            return f"listed {entries} entries"
    return None


class Result:
    def __init__(self):
        self.runs = []
        self.problem = None
        self.lines_changed = None
        self.expected_seconds = None  # set when the tool was too slow to run

    def median_seconds(self):
        return statistics.median(run.seconds for run in self.runs) if self.runs else None

    def peak_mib(self):
        return max(run.peak_kib for run in self.runs) / 1024 if self.runs else None


class Bench:
    def __init__(self, tools, runs, max_run_seconds, scratch):
        self.tools = tools
        self.runs = runs
        self.max_run_seconds = max_run_seconds
        self.scratch = scratch
        self.results = {}  # (size, operation, tool name) -> Result
        self.sizes_done = []

    def estimate(self, size, operation, tool):
        """The expected time of one run, scaled from the last size measured."""
        if not self.sizes_done:
            return 0.0
        last = self.sizes_done[-1]
        result = self.results.get((last, operation, tool.name))
        if result is None:
            return 0.0
        seconds = result.expected_seconds or result.median_seconds() or 0.0
        return seconds * size / last

    def measure_size(self, size, path, original):
        for operation, _ in OPERATIONS:
            tools = [tool for tool in self.tools if operation in tool.commands]
            results = {tool.name: Result() for tool in tools}
            for tool in tools:
                self.results[(size, operation, tool.name)] = results[tool.name]
                if self.estimate(size, operation, tool) > self.max_run_seconds:
                    results[tool.name].expected_seconds = self.estimate(size, operation, tool)
            tools = [tool for tool in tools if results[tool.name].expected_seconds is None]
            slow = {tool.name for tool in tools
                    if self.estimate(size, operation, tool) > SLOW_SECONDS}
            print(f"  {size} MiB, {operation}: {len(tools)} tools"
                  + (f" ({', '.join(sorted(slow))} timed once)" if slow else ""), flush=True)
            checker = WriteChecker(original) if operation == "set" else None
            for round_number in range(-1, self.runs):
                for tool in rotated(tools, round_number):
                    if tool.name in slow and round_number != 0:
                        continue
                    self.one_run(tool, operation, path, checker, results[tool.name],
                                 timed=round_number >= 0, first=round_number == 0)
        self.sizes_done.append(size)

    def one_run(self, tool, operation, path, checker, result, timed, first):
        if result.problem:
            return
        target = path
        if operation == "set":
            target = self.fresh_copy(path)
        value = f"new value {len(result.runs) + 1}"
        run = run_process(tool.commands[operation](target, value), self.scratch,
                          tool.plain_locale, keep_output=tool.name != "cat")
        problem = read_problem(tool, operation, run)
        if problem is None and operation == "set" and tool.kind != "floor":
            problem = checker.problem(tool, target, value)
            if first and problem is None:
                result.lines_changed = checker.count_changed(target)
        if problem:
            result.problem = problem
            result.runs = []
            print(f"    {tool.name}: {problem}", flush=True)
        elif timed:
            result.runs.append(run)

    def fresh_copy(self, path):
        """A copy of the generated file for one write, flushed so that no earlier run's
        dirty pages are written back during the timed one."""
        work = os.path.join(self.scratch, "work")
        shutil.rmtree(work, ignore_errors=True)
        os.mkdir(work)
        target = os.path.join(work, "write.ini")
        shutil.copyfile(path, target)
        os.sync()
        return target


def rotated(tools, round_number):
    shift = max(round_number, 0) % len(tools)
    return tools[shift:] + tools[:shift]


def ratio(value, base):
    return f"{value / base:.2f}x" if value and base else "-"


def size_table(bench, size):
    tools = bench.tools
    header = ["tool"]
    for _, label in OPERATIONS:
        header += [f"{label} ms", "peak MiB", "x store", "x floor"]
    header.append("lines changed by the write")
    rows = [header, ["---"] * len(header)]
    for tool in tools:
        row = [tool.name]
        for operation, _ in OPERATIONS:
            row += operation_cells(bench, size, operation, tool)
        write = bench.results.get((size, "set", tool.name))
        changed = write.lines_changed if write and tool.kind != "floor" else None
        row.append("-" if changed is None else f"{changed:,}")
        rows.append(row)
    return "\n".join("| " + " | ".join(row) + " |" for row in rows)


def operation_cells(bench, size, operation, tool):
    result = bench.results.get((size, operation, tool.name))
    if result is None:
        return ["-"] * 4
    if result.problem:
        return ["wrong: " + result.problem.replace("|", "/"), "-", "-", "-"]
    if result.expected_seconds:
        return [f"not run (about {result.expected_seconds:,.0f} s)", "-", "-", "-"]
    seconds = result.median_seconds()
    store = bench.results[(size, operation, STORE)].median_seconds()
    floor = bench.results[(size, operation, FLOOR_OF[operation])].median_seconds()
    return [f"{seconds * 1000:,.1f}", f"{result.peak_mib():,.1f}", ratio(seconds, store),
            ratio(seconds, floor)]


def goal_lines(bench, size):
    def seconds(operation, name):
        result = bench.results.get((size, operation, name))
        return result.median_seconds() if result and not result.problem else None

    def verdict(value, base, limit):
        if not value or not base:
            return "not measured"
        met = "met" if value / base <= limit else "MISSED"
        return f"{value / base:.2f}x ({met}, goal <= {limit}x)"

    lines = [
        "read key vs grep -F: " + verdict(seconds("get", STORE), seconds("get", "grep -F"), 1.0),
        "read key vs cat: " + verdict(seconds("get", STORE), seconds("get", "cat"), 2.0),
        "list section vs grep -F: "
        + verdict(seconds("section", STORE), seconds("section", "grep -F"), 1.5),
        "write key vs atomic replace: "
        + verdict(seconds("set", STORE), seconds("set", "atomic replace"), 1.3),
    ]
    faster = []
    for operation, label in OPERATIONS:
        store = seconds(operation, STORE)
        for tool in bench.tools:
            other = seconds(operation, tool.name)
            if tool.kind == "peer" and other and store and other <= store:
                faster.append(f"{tool.name} ({label})")
    lines.append("peers as fast as the store or faster: " + (", ".join(faster) or "none"))
    return lines


def memory_line(bench):
    """How much more the store holds at each size than at the smallest, per operation."""
    def peak(size, operation):
        result = bench.results.get((size, operation, STORE))
        return result.peak_mib() if result and result.runs else None

    smallest = min(bench.sizes_done)
    parts = []
    for size in bench.sizes_done:
        growth = [peak(size, operation) - peak(smallest, operation)
                  for operation, _ in OPERATIONS
                  if peak(size, operation) is not None and peak(smallest, operation) is not None]
        if size != smallest and growth:
            met = "met" if max(growth) <= 8 else "MISSED"
            parts.append(f"{max(growth):+.1f} at {size} MiB ({met}, goal <= 8)")
    return (f"The store's peak memory against the same call at {smallest} MiB: "
            + (", ".join(parts) or "one size only") + " (MiB)")


def machine_description():
    model = "unknown processor"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{model}, {os.cpu_count()} cores, Linux {os.uname().release}"


def write_markdown(bench, path, file_sizes, command, elapsed):
    out = ["# Benchmarks", "",
           f"Made by `{command}` on {datetime.date.today().isoformat()} "
           f"({machine_description()}) in {elapsed / 60:.1f} minutes.", "",
           "Whole processes on a warm page cache: the median wall time of "
           f"{bench.runs} runs after a warm-up, the tools taking turns run by run "
           f"(a tool slower than {SLOW_SECONDS:.0f} s a run is timed once; one expected to "
           f"need more than {bench.max_run_seconds:.0f} s is not run, and its time scaled "
           "from the smaller size is shown), and the largest "
           "resident memory of those runs. `x store` is the time over the store's "
           "(marroway-ini's) time; "
           "`x floor` is the time over one pass of the file (`cat` for the reads, "
           "a copy flushed with fsync for the write; `atomic replace` also renames the "
           "copy over the file and flushes the directory, as a sound write must, and so "
           "pays for freeing the old one). The file is generated: many sections "
           "of 5 to 60 keys, comments and blank lines; the key read is near the end, the "
           "section listed has 1,000 entries, the key written is in the middle. Every run's "
           "result was checked (the value, the entry count, the written value read back).",
           "", "![time against file size](benchmarks.png)", ""]
    for size in bench.sizes_done:
        out += [f"## {size} MiB ({file_sizes[size]:,} bytes)", "", size_table(bench, size), ""]
        out += ["- " + line for line in goal_lines(bench, size)] + [""]
    out += [memory_line(bench), ""]
    text = "\n".join(out) + other_benchmarks_sections(path)
    with open(path, "w") as file:
        file.write(text)


def other_benchmarks_sections(path):
    """What the file holds from the first section this script does not make on (the
    other benchmarks' sections), so that a new run keeps them."""
    try:
        with open(path) as file:
            lines = file.read().split("\n")
    except FileNotFoundError:
        return ""
    for at, line in enumerate(lines):
        if line.startswith("## ") and not re.match(r"## [\d,]+ MiB \(", line):
            return "\n" + "\n".join(lines[at:])
    return ""


def write_plot(bench, path, scratch):
    """Time against file size, log-log, one panel per operation and one line per tool;
    a tool keeps its colour in every panel, floors are dashed."""
    if shutil.which("gnuplot") is None:
        print("gnuplot is missing: no plot written", file=sys.stderr)
        return
    script = [
        "set terminal pngcairo size 1800,760 font 'DejaVu Sans,11'",
        f"set output '{path}'",
        "set logscale xy", "set xlabel 'file size (MiB)'", "set ylabel 'wall time (ms)'",
        "set grid", "set key below", "set xtics (" +
        ", ".join(f"'{size}' {size}" for size in bench.sizes_done) + ")",
        f"set xrange [{bench.sizes_done[0] / 1.5}:{bench.sizes_done[-1] * 1.5}]",
    ]
    for number, tool in enumerate(bench.tools, 1):
        width = 4 if tool.kind == "store" else 2
        dashes = "dashtype 2" if tool.kind == "floor" else ""
        colour = PLOT_COLOURS[(number - 1) % len(PLOT_COLOURS)]
        script.append(f"set style line {number} linecolor rgb '{colour}' linewidth {width} "
                      f"{dashes} pointtype {number} pointsize 1.2")
    script.append("set multiplot layout 1,3")
    for operation, label in OPERATIONS:
        data_path = os.path.join(scratch, f"plot-{operation}.dat")
        curves = []
        with open(data_path, "w") as data:
            for number, tool in enumerate(bench.tools, 1):
                points = plot_points(bench, operation, tool)
                if points:
                    data.write("".join(f"{size} {ms:.3f}\n" for size, ms in points) + "\n\n")
                    curves.append(f"'{data_path}' index {len(curves)} using 1:2 "
                                  f"with linespoints linestyle {number} title '{tool.name}'")
        script += [f"set title '{label}'", "plot " + ", ".join(curves)]
    script.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(script), text=True, check=True)


def plot_points(bench, operation, tool):
    points = []
    for size in bench.sizes_done:
        result = bench.results.get((size, operation, tool.name))
        seconds = result.median_seconds() if result and not result.problem else None
        if seconds:
            points.append((size, seconds * 1000))
    return points


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="only 1 and 10 MiB, 3 runs, results outside docs/")
    parser.add_argument("--sizes", help="comma-separated file sizes in MiB (default 1,10,100)")
    parser.add_argument("--runs", type=int, help="timed runs per tool (default 5, quick 3)")
    parser.add_argument("--out", help="where the table and plot go")
    parser.add_argument("--max-run-seconds", type=float, default=MAX_RUN_SECONDS,
                        help="skip a tool at a size when one run is expected to take longer")
    arguments = parser.parse_args()
    default_sizes = "1,10" if arguments.quick else "1,10,100"
    arguments.sizes = sorted(int(size) for size in (arguments.sizes or default_sizes).split(","))
    arguments.runs = arguments.runs or (3 if arguments.quick else 5)
    arguments.out = arguments.out or (os.path.join(BUILD, "quick") if arguments.quick
                                      else os.path.join(ROOT, "docs"))
    return arguments


def main():
    arguments = parse_arguments()
    command = "bench/compare.py" + (" " + " ".join(sys.argv[1:]) if sys.argv[1:] else "")
    started = time.perf_counter()
    ensure_packages()
    build_drivers()
    bench = Bench(all_tools(), arguments.runs, arguments.max_run_seconds,
                  tempfile.mkdtemp(prefix="marroway-compare-"))
    file_sizes = {}
    try:
        for size in arguments.sizes:
            path = os.path.join(bench.scratch, f"{size}MiB.ini")
            subprocess.run([os.path.join(DRIVERS, "make_ini"), path, str(size)], check=True)
            with open(path, "rb") as file:
                original = file.read()
            file_sizes[size] = len(original)
            bench.measure_size(size, path, original)
            os.remove(path)
            print(f"\n{size} MiB\n" + size_table(bench, size) + "\n"
                  + "\n".join(goal_lines(bench, size)) + "\n", flush=True)
        os.makedirs(arguments.out, exist_ok=True)
        elapsed = time.perf_counter() - started
        write_markdown(bench, os.path.join(arguments.out, "benchmarks.md"), file_sizes,
                       command, elapsed)
        write_plot(bench, os.path.join(arguments.out, "benchmarks.png"), bench.scratch)
    finally:
        shutil.rmtree(bench.scratch, ignore_errors=True)
    print(memory_line(bench))
    print(f"Wrote {arguments.out}/benchmarks.md and benchmarks.png "
          f"in {(time.perf_counter() - started) / 60:.1f} minutes")


if __name__ == "__main__":
    main()
