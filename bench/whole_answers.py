#!/usr/bin/env python3
"""Counts how often a whole answer reads the file, and what it holds, however large.

Usage: bench/whole_answers.py [--tool NAME=PATH]... [--runs N] [--out FILE] [--scratch DIR]
                              [--skip-module]

A caller that must have a whole answer (every section name, a huge value, a whole section)
gets it in one pass over the file. This measures, for each marroway-ini given (default:
the one built here), on files generated in a scratch directory (removed at the end):
  - `sections` on a generated 1 GiB file and on a file of a million one-entry sections;
  - `get` of one 500 MB value;
and the dialog's section listing (IniModule::GetIniFileSection) of the 1,000-entry
section in a generated 100 MiB file. Printed for each: the median wall time of N runs
(after one warm-up; a run slower than 5 s is made once), the largest peak resident
memory, and the passes over the file: the bytes the process read (rchar, which counts
every read() whether the page cache held the data or not) over the file's size, met
when at most 1.01. The time is also shown over one plain pass (`cat` of the file, or a read of it in the same
process for the listing). Every answer is checked.

The tools are built in build/whole-answers (make_ini, measure_run, module_section_reads
and marroway-ini; the store's benchmark options need Google Benchmark).
Needs about 1.1 GB in the scratch directory (one file at a time, and its output).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "whole-answers")
TOOLS = os.path.join(BUILD, "bench")
TARGETS = ["make_ini", "measure_run", "module_section_reads", "marroway-ini"]
SLOW_SECONDS = 5.0
MIB = 1024 * 1024
VALUE_BYTES = 500 * 1000 * 1000
BIG_SECTION, BIG_SECTION_ENTRIES = "Big-Section", 1000
ONE_PASS_SLACK = 1.01  # the loader's reads of the program's libraries, a few KiB


def build_tools():
    print(f"Building {', '.join(TARGETS)} in build/whole-answers ...", flush=True)
    for step in (["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                  "-DMARROWAY_GUI=OFF", "-DMARROWAY_BENCH=ON",
                  "-DMARROWAY_BENCH_PEERS=OFF"],
                 ["cmake", "--build", BUILD, "-j", "4", "--target", *TARGETS]):
        built = subprocess.run(step, capture_output=True, text=True)
        if built.returncode != 0:
            sys.exit(f"{' '.join(step)} failed:\n{built.stdout}{built.stderr}")


def bytes_read_by_reaped_children():
    """This process's rchar, which takes in the rchar of every child it has reaped."""
    with open("/proc/self/io") as io:
        for line in io:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    sys.exit("/proc/self/io has no rchar")


def measure_once(argv, scratch, keep_output):
    """(seconds, peak MiB, bytes read, stdout bytes or None) of one run of argv."""
    report = os.path.join(scratch, "report")
    out = os.path.join(scratch, "stdout") if keep_output else os.devnull
    with open(out, "wb") as stdout:
        before = bytes_read_by_reaped_children()
        subprocess.run([os.path.join(TOOLS, "measure_run"), report, *argv], stdout=stdout,
                       check=True)
        read = bytes_read_by_reaped_children() - before
    with open(report) as f:
        seconds, peak_kib, status = f.read().split()
    if int(status) != 0:
        sys.exit(f"failed ({status}): {' '.join(argv)}")
    if not keep_output:
        return float(seconds), int(peak_kib) / 1024, read, None
    with open(out, "rb") as f:
        output = f.read()
    os.unlink(out)
    return float(seconds), int(peak_kib) / 1024, read, output


def measure(argv, scratch, runs, check=None):
    """Median seconds, largest peak MiB and largest bytes read over the runs; each run's
    output is checked when check is given."""
    keep_output = check is not None
    results = [measure_once(argv, scratch, keep_output)]
    if results[0][0] < SLOW_SECONDS:
        results = [measure_once(argv, scratch, keep_output) for _ in range(runs)]
    for result in results:
        problem = check(result[3]) if check else None
        if problem:
            sys.exit(f"wrong answer ({problem}): {' '.join(argv)}")
    return (statistics.median(r[0] for r in results), max(r[1] for r in results),
            max(r[2] for r in results))


def generated(scratch, name, megabytes):
    path = os.path.join(scratch, name)
    subprocess.run([os.path.join(TOOLS, "make_ini"), path, str(megabytes)], check=True)
    return path


def written(scratch, name, chunks):
    path = os.path.join(scratch, name)
    with open(path, "wb") as f:
        for chunk in chunks:
            f.write(chunk)
    return path


def header_count(path):
    counted = subprocess.run(["grep", "-c", r"^\[", path], capture_output=True, text=True)
    return int(counted.stdout)


def lines_check(expected):
    def check(output):
        lines = output.count(b"\n")
        return None if lines == expected else f"{lines} lines, not {expected}"
    return check


def value_check(output):
    if len(output) == VALUE_BYTES + 1 and output.count(b"v") == VALUE_BYTES:
        return None
    return f"{len(output)} bytes"


def cli_cases(scratch):
    """(label, file, argv after --file FILE, check), made one at a time."""
    big = generated(scratch, "generated.ini", 1024)
    yield "sections, generated 1 GiB", big, ["sections"], lines_check(header_count(big))
    os.unlink(big)
    tiny = written(scratch, "tiny.ini", (b"[s%07d]\nk=v\n" % i for i in range(1000000)))
    yield "sections, a million one-entry sections", tiny, ["sections"], lines_check(1000000)
    os.unlink(tiny)
    value = written(scratch, "value.ini", [b"[s]\nk=", b"v" * VALUE_BYTES, b"\n"])
    yield "get, one 500 MB value", value, ["get", "s", "k"], value_check
    os.unlink(value)


def one_pass(read, size):
    """Whether read bytes are one pass over size bytes (the program's own files aside)."""
    return "met" if read <= size * ONE_PASS_SLACK else "MISSED"


def row(label, tool, size, seconds, peak, read, floor_seconds):
    return (f"| {label} | {tool} | {size / MIB:,.0f} | {read / size:.2f} | "
            f"{one_pass(read, size)} | {peak:,.1f} | {seconds * 1000:,.1f} | "
            f"{seconds / floor_seconds:.2f}x |")


def module_row(scratch, runs):
    path = generated(scratch, "listing.ini", 100)
    try:
        measured = subprocess.run([os.path.join(TOOLS, "module_section_reads"), path,
                                   BIG_SECTION, str(runs)], capture_output=True, text=True,
                                  check=True)
        seconds, read, floor_seconds, entries = measured.stdout.split()
        if int(entries) != BIG_SECTION_ENTRIES:
            sys.exit(f"the listing found {entries} entries, not {BIG_SECTION_ENTRIES}")
        size = os.path.getsize(path)
    finally:
        os.unlink(path)
    return (f"| GetIniFileSection, generated 100 MiB | IniModule | {size / MIB:,.0f} | "
            f"{int(read) / size:.2f} | {one_pass(int(read), size)} | - | {float(seconds) * 1000:,.1f} | "
            f"{float(seconds) / float(floor_seconds):.2f}x |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", action="append", default=[],
                        help="NAME=PATH of a marroway-ini to measure (repeatable)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--out")
    parser.add_argument("--scratch", default="/tmp")
    parser.add_argument("--skip-module", action="store_true")
    args = parser.parse_args()
    build_tools()
    tools = [tuple(t.split("=", 1)) for t in args.tool] or [
        ("marroway-ini", os.path.join(BUILD, "cli", "marroway-ini"))]
    scratch = tempfile.mkdtemp(prefix="whole-answers-", dir=args.scratch)
    lines = ["| answer | tool | MiB | passes | one pass | peak MiB | ms | x one pass |",
             "| --- | --- | --- | --- | --- | --- | --- | --- |"]

    def show(line):
        print(line, flush=True)
        lines.append(line)

    try:
        for label, path, tool_args, check in cli_cases(scratch):
            size = os.path.getsize(path)
            floor = measure(["cat", path], scratch, args.runs)
            for name, tool in tools:
                seconds, peak, read = measure([tool, "--file", path, *tool_args], scratch,
                                              args.runs, check)
                show(row(label, name, size, seconds, peak, read, floor[0]))
        if not args.skip_module:
            show(module_row(scratch, args.runs))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if args.out:
        with open(args.out, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
