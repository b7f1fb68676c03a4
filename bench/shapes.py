#!/usr/bin/env python3
"""Times marroway-ini on file shapes that once cost far more than their size.

Usage: bench/shapes.py [--sizes 16,256,1024] [--runs N] [--tool PATH] [--out FILE]
                       [--scratch DIR]

Each shape is generated at each size (MiB) in a scratch directory (removed at the end),
and each operation is run N times (median wall time, largest peak resident memory, as
bench/measure_run reports them), taking turns run by run with what it is compared with.
Every read is checked against the value it must print and every write against what it
must leave. The ratios printed:
  - x grep: the time over a `grep -F -c` of the same file for a line the call needs; for
    a listing, over a `grep -F` that prints every line the listing names (a header for
    each section name), both printing into a file in the scratch directory (GNU grep
    stops at the first match when its output is /dev/null);
  - x floor (writes): the time over an atomic replace of the file (copy_fsync --replace);
  - growth: the peak memory over the same call's peak on a small file of that shape.
With --goals, only the earlier goals on generated files of the given sizes: a key read
near the end against grep -F and cat, a 1,000-entry section listed against grep -F, a
key written against the atomic replace, and the peak memory's growth.
The UTF-16 shape is a generated file of about 100 MB in UTF-16LE, against the same text
in UTF-8 (x utf-8). Tool defaults to build/release/cli/marroway-ini; measure_run,
copy_fsync and make_ini are compiled into build/shapes (g++ bench/NAME.cpp).
"""
import argparse
import collections
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "build", "shapes")
MIB = 1024 * 1024


def blanks(size):
    """Blanks before the one header, on its line."""
    return b" " * size + b"[s]\nk=found\n"


def long_comment(size):
    """One comment line that fills the file, in the section read and written."""
    return b"[s]\n;" + b"c" * size + b"\nk=found\n"


def alternating(size):
    """A section whose entries alternate with comment lines, then a small one."""
    pair = b"key%07d=value\n; a comment line\n"
    count = max(1, size // len(pair % 0))
    body = b"".join(pair % i for i in range(count))
    return b"[s]\n" + body + b"k=found\n[t]\nx=1\n"


def removed_runs(size):
    """100,000 lines of one key, each followed by a comment, after other sections."""
    run = b"[s]\n" + b"k=old\n;c\n" * 100000 + b"j=found\n"
    pad = b"[p%07d]\nsome=padding of other sections\n"
    count = max(0, (size - len(run)) // len(pad % 0))
    return b"".join(pad % i for i in range(count)) + run


def tiny_sections(size):
    """Sections of one entry each, a million in 16 MiB."""
    section = b"[s%07d]\nk=v\n"
    count = max(1, size // len(section % 0))
    return b"".join(section % i for i in range(count)) + b"[s]\nk=found\n"


# name, generator, operations: (label, argv after the file, expected stdout or None,
# kind, the grep -F needle, check of the written file or None)
SHAPES = [
    ("blanks before a header", blanks, [
        ("get", ["get", "s", "k"], "found", "read", "k=found", None),
        ("set", ["set", "s", "k", "new"], None, "write", "k=found",
         lambda b: b.endswith(b"[s]\nk=new\n")),
    ]),
    ("one long comment line", long_comment, [
        ("get", ["get", "s", "k"], "found", "read", "k=found", None),
        ("set", ["set", "s", "k", "new"], None, "write", "k=found",
         lambda b: b.endswith(b"\nk=new\n")),
    ]),
    ("alternating entries and comments", alternating, [
        ("get", ["get", "s", "k"], "found", "read", "k=found", None),
        ("replace section", ["set-section", "s"], None, "write", "k=found",
         lambda b: b"key0000000" not in b and b"k=replaced\n; a comment line\n" in b),
    ]),
    ("100,000 removed lines, each before a comment", removed_runs, [
        ("delete key", ["delete", "s", "k"], None, "write", "j=found",
         lambda b: b"k=old" not in b and b.endswith(b"[s]\n" + b";c\n" * 100000 + b"j=found\n")),
    ]),
    ("one-entry sections", tiny_sections, [
        ("get last", ["get", "s", "k"], "found", "read", "[s]", None),
        ("sections", ["sections"], None, "listing", "[", None),
    ]),
]


def measure(tool_argv, stdin=None, expect=None, output=None):
    """One run; its output is checked against expect, or written to the file output."""
    report = tempfile.NamedTemporaryFile(prefix="speed-report-", delete=False)
    report.close()
    sink = open(output, "wb") if output else None
    try:
        stdout = subprocess.PIPE if expect is not None else sink or subprocess.DEVNULL
        result = subprocess.run([os.path.join(BENCH, "measure_run"), report.name, *tool_argv],
                                input=stdin, check=True, stdout=stdout)
        seconds, peak_kib, status = open(report.name).read().split()
    finally:
        os.unlink(report.name)
        if sink:
            sink.close()
            os.unlink(output)
    if int(status) != 0:
        sys.exit(f"failed ({status}): {' '.join(tool_argv)}")
    if expect is not None and result.stdout.decode().strip() != expect:
        sys.exit(f"wrong answer {result.stdout[:80]!r}: {' '.join(tool_argv)}")
    return float(seconds), int(peak_kib) / 1024


Job = collections.namedtuple("Job", "make_argv prepare stdin expect output",
                             defaults=(None, None, None, None))


def timed_in_turn(runs, jobs):
    """For each job, the median seconds and largest peak MiB of runs runs (after one
    warm-up). The jobs take turns run by run, so that a busy machine's swings fall on each
    of them alike and their ratio holds."""
    results = [[] for _ in jobs]
    for _ in range(runs + 1):
        for job, job_results in zip(jobs, results):
            if job.prepare:
                job.prepare()
            job_results.append(measure(job.make_argv(), job.stdin, job.expect, job.output))
    return [(statistics.median(r[0] for r in rs[1:]), max(r[1] for r in rs[1:]))
            for rs in results]


def timed(runs, make_argv, prepare=None, stdin=None, expect=None, output=None):
    """Median seconds and largest peak MiB of runs runs (after one warm-up)."""
    return timed_in_turn(runs, [Job(make_argv, prepare, stdin, expect, output)])[0]


def run_operation(args, scratch, contents, op, small):
    label, tool_args, expect, kind, needle, check = op
    path = os.path.join(scratch, "shape.ini")
    pristine = os.path.join(scratch, "pristine.ini")
    with open(pristine, "wb") as f:
        f.write(contents)
    stdin = b"k=replaced\n" if tool_args[0] == "set-section" else None

    def prepare():
        shutil.copyfile(pristine, path)

    output = os.path.join(scratch, "listing.out") if kind == "listing" else None
    store = Job(lambda: [args.tool, "--file", path, *tool_args], prepare, stdin, expect, output)
    if kind == "read":
        floor = Job(lambda: ["grep", "-F", "-c", needle, pristine])
    elif kind == "listing":
        floor = Job(lambda: ["grep", "-F", "--", needle, pristine], output=output)
    else:
        floor = Job(lambda: [os.path.join(BENCH, "copy_fsync"), "--replace", path], prepare)
    store, floor = timed_in_turn(args.runs, [store, floor])
    if check:
        prepare()
        measure([args.tool, "--file", path, *tool_args], stdin)
        if not check(open(path, "rb").read()):
            sys.exit(f"{label}: the written file is not as it must be")
    os.unlink(pristine)
    return store, floor


def small_peaks(args, scratch, generator, ops):
    contents = generator(64 * 1024)
    return {op[0]: run_operation(args, scratch, contents, op, None)[0][1] for op in ops}


def utf16_rows(args, scratch):
    """A generated ~50 MB INI file, in UTF-8 and in UTF-16LE (~100 MB)."""
    utf8 = os.path.join(scratch, "utf8.ini")
    utf16 = os.path.join(scratch, "utf16.ini")
    subprocess.run([os.path.join(BENCH, "make_ini"), utf8, "50"], check=True)
    text = open(utf8, "rb").read()
    with open(utf16, "wb") as f:
        f.write(b"\xff\xfe" + text.decode("utf-8").encode("utf-16-le"))
    rows = []
    for label, tool_args, expect in [
            ("get", ["get", "End-Target", "FindMe"], "the value near the end"),
            ("set", ["set", "Middle-Target", "ChangeMe", "new"], None)]:
        jobs = []
        for path in (utf8, utf16):
            work = path + ".work"

            def prepare(path=path, work=work):
                shutil.copyfile(path, work)

            jobs.append(Job(lambda work=work: [args.tool, "--file", work, *tool_args], prepare,
                            None, expect))
        jobs.append(Job(lambda: ["grep", "-F", "-c", "FindMe=", utf8]))
        utf8_times, utf16_times, grep = timed_in_turn(args.runs, jobs)
        times = {"utf-8": utf8_times, "utf-16": utf16_times}
        rows.append((label, os.path.getsize(utf16), times, grep))
    for path in (utf8, utf16, utf8 + ".work", utf16 + ".work"):
        if os.path.exists(path):
            os.unlink(path)
    return rows


def goal_lines(args, scratch, sizes):
    """The earlier goals on generated files (bench/compare.py's shape), store only."""
    lines = []
    small_peak = None
    for size in sizes:
        path = os.path.join(scratch, "generated.ini")
        work = path + ".work"
        subprocess.run([os.path.join(BENCH, "make_ini"), path, str(size)], check=True)

        def prepare():
            shutil.copyfile(path, work)

        tool = lambda *argv: (lambda: [args.tool, "--file", path, *argv])
        get = timed(args.runs, tool("get", "End-Target", "FindMe"), None, None,
                    "the value near the end")
        section = timed(args.runs, tool("section", "Big-Section"))
        write = timed(args.runs, lambda: [args.tool, "--file", work, "set", "Middle-Target",
                                          "ChangeMe", "new"], prepare)
        grep_get = timed(args.runs, lambda: ["grep", "-F", "--", "FindMe=", path])
        grep_section = timed(args.runs, lambda: ["grep", "-F", "--", "[Big-Section]", path])
        cat = timed(args.runs, lambda: ["cat", path])
        replace = timed(args.runs, lambda: [os.path.join(BENCH, "copy_fsync"), "--replace", work],
                        prepare)
        peak = max(get[1], section[1], write[1])
        small_peak = peak if small_peak is None else small_peak

        def verdict(name, ratio, goal):
            return f"- {size} MiB, {name}: {ratio:.2f}x ({'met' if ratio <= goal else 'MISSED'}, goal <= {goal}x)"

        lines += [verdict("read key vs grep -F", get[0] / grep_get[0], 1.0),
                  verdict("read key vs cat", get[0] / cat[0], 2.0),
                  verdict("list section vs grep -F", section[0] / grep_section[0], 1.5),
                  verdict("write key vs atomic replace", write[0] / replace[0], 1.3),
                  f"- {size} MiB, peak memory: {peak:.1f} MiB, {peak - small_peak:+.1f} over "
                  f"{sizes[0]} MiB (goal <= 8)"]
        for line in lines[-5:]:
            print(line, flush=True)
        for name in (path, work):
            if os.path.exists(name):
                os.unlink(name)
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="16,256,1024")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "release", "cli",
                                                       "marroway-ini"))
    parser.add_argument("--out")
    parser.add_argument("--scratch", default="/tmp")
    parser.add_argument("--skip-utf16", action="store_true")
    parser.add_argument("--only", help="only the shapes whose name holds this text")
    parser.add_argument("--goals", help="only the earlier goals, at these sizes (MiB)")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    scratch = tempfile.mkdtemp(prefix="speed-shapes-", dir=args.scratch)
    lines = ["| shape | operation | MiB | ms | peak MiB | growth MiB | x grep -F | x floor |",
             "| --- | --- | --- | --- | --- | --- | --- | --- |"]
    try:
        if args.goals:
            lines = goal_lines(args, scratch, [int(s) for s in args.goals.split(",")])
            sizes = []
        for name, generator, ops in SHAPES if sizes else []:
            if args.only and args.only not in name:
                continue
            small = small_peaks(args, scratch, generator, ops)
            for size in sizes:
                contents = generator(size * MIB)
                for op in ops:
                    (seconds, peak), (floor_s, _) = run_operation(args, scratch, contents, op,
                                                                  small)
                    kind = op[3]
                    grep = f"{seconds / floor_s:.2f}x" if kind != "write" else "-"
                    floor = f"{seconds / floor_s:.2f}x" if kind == "write" else "-"
                    line = (f"| {name} | {op[0]} | {len(contents) / MIB:.0f} | "
                            f"{seconds * 1000:,.1f} | {peak:.1f} | {peak - small[op[0]]:+.1f} | "
                            f"{grep} | {floor} |")
                    print(line, flush=True)
                    lines.append(line)
                del contents
        if sizes and not args.skip_utf16:
            lines += ["", "| UTF-16 file | operation | MB | utf-8 ms | utf-16 ms | x utf-8 | "
                      "utf-16 peak MiB | x grep -F (utf-8) |", "| --- " * 8 + "|"]
            for label, size, times, grep in utf16_rows(args, scratch):
                u8, u16 = times["utf-8"], times["utf-16"]
                line = (f"| generated | {label} | {size / 1e6:.0f} | {u8[0] * 1000:,.1f} | "
                        f"{u16[0] * 1000:,.1f} | {u16[0] / u8[0]:.2f}x | {u16[1]:.1f} | "
                        f"{u16[0] / grep[0]:.2f}x |")
                print(line, flush=True)
                lines.append(line)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if args.out:
        with open(args.out, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
