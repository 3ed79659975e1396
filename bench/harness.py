"""Runs the benchmark programs in Orvex, Lua 5.4 and Python 3 side by side
and prints, for each, the median time of several runs and the ratio of the
driver to each peer. Started by bench/run, which builds the driver first.

Every program times itself inside its own process (the Vyn programs with
the driver's microsecond clock, through time_expression in the bench
world's master), so start-up and loading are never counted.
"""
import argparse
import datetime
import os
import platform
import re
import statistics
import subprocess
import sys

import gen_sources

BENCH = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(BENCH)
WORLD = os.path.join(BENCH, "world")
GEN = os.path.join(WORLD, "gen")
RESULTS = os.path.join(BENCH, "RESULTS.md")
BEGIN_MARK = "<!-- bench-results-begin -->"
END_MARK = "<!-- bench-results-end -->"

# Program name (the file under world/bench, and the name the peers know it
# by) and its description.
PROGRAMS = [
    ("fib", "fib(30), recursive"),
    ("loop", "loop: 10,000,000 additions into a local"),
    ("strings", "string building: 200,000 appends"),
    ("arrays", "array: allocate, fill, sort, sum 200,000 ints"),
    ("mappings", "mapping: 200,000 string-keyed inserts + lookups"),
    ("calls", "call_other: 1,000,000 calls to another object"),
    ("compile", "compile a 20,000-line file"),
]
MEMORY_PROGRAM = "clones"
LANGUAGES = ["Orvex", "Lua", "Python"]
TIMEOUT = 1800  # seconds for one process


class RunFailed(Exception):
    pass


def command_for(language, program, runs, driver):
    """The command line and working directory of one benchmark process."""
    if language == "Orvex":
        return [driver, "config.bench", "-f%s %d" % (program, runs)], WORLD
    if language == "Lua":
        return ["lua5.4", os.path.join(BENCH, "lua", "programs.lua"), program, str(runs), GEN], BENCH
    return [sys.executable, os.path.join(BENCH, "python", "programs.py"), program, str(runs), GEN], BENCH


def run_program(language, program, runs, driver):
    """Runs one program in one language; returns [(microseconds, check)]."""
    cmd, cwd = command_for(language, program, runs, driver)
    # Started as the child of a small shell: Linux carries the peak resident
    # size of a process across exec into the program's rusage, and the peak
    # of this (larger) process would hide the program's growth.
    cmd = ["/bin/sh", "-c", '"$@"', "sh"] + cmd
    try:
        proc = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise RunFailed("timed out after %d s" % TIMEOUT)
    except OSError as e:
        raise RunFailed(str(e))
    results = []
    # The driver reports on standard error (through its debug log), the
    # peers on standard output.
    for line in (proc.stdout + "\n" + proc.stderr).splitlines():
        m = re.match(r"BENCH (\S+) (\d+) (\d+) (.*)$", line)
        if m and m.group(1) == program:
            results.append((int(m.group(3)), m.group(4).strip()))
    if proc.returncode != 0 or len(results) != runs:
        detail = (proc.stderr.strip() or proc.stdout.strip()).splitlines()[-12:]
        if language == "Orvex":
            detail += debug_log_tail()
        raise RunFailed("exit status %d, %d of %d runs reported\n      %s"
                        % (proc.returncode, len(results), runs, "\n      ".join(detail)))
    return results


def debug_log_tail():
    try:
        with open(os.path.join(WORLD, "log", "debug.log")) as f:
            return ["debug.log: " + line for line in f.read().splitlines()[-12:]]
    except OSError:
        return []


def fmt_ms(us):
    if us is None:
        return "failed"
    ms = us / 1000.0
    if ms >= 100:
        return "%.0f" % ms
    if ms >= 10:
        return "%.1f" % ms
    return "%.2f" % ms


def fmt_ratio(a, b):
    if a is None or b is None or b == 0:
        return "-"
    return "%.2f" % (a / b)


def verdict(orvex, lua, python):
    if orvex is None or lua is None or python is None:
        return "-"
    misses = []
    if orvex > lua:
        misses.append("slower than Lua")
    if orvex * 3 > python:
        misses.append("over 1/3 of Python")
    return ", ".join(misses) or "met"


def machine_text():
    model = platform.processor() or platform.machine()
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        m = re.search(r"^Model name:\s*(.+)$", out, re.M)
        if m:
            model = m.group(1).strip()
    except OSError:
        pass
    return "%s, %d CPUs (nproc), %s" % (model, os.cpu_count() or 0, platform.platform())


def versions_text(driver):
    def first_line(cmd):
        try:
            p = subprocess.run(cmd, capture_output=True, text=True)
            return (p.stdout + p.stderr).strip().splitlines()[0]
        except (OSError, IndexError):
            return "unknown"

    commit = first_line(["git", "-C", TOP, "rev-parse", "--short", "HEAD"])
    return "Orvex %s (commit %s), %s, Python %s" % (
        os.path.relpath(driver, TOP), commit, first_line(["lua5.4", "-v"]).split("  ")[0],
        platform.python_version())


def time_table(rows, markdown):
    header = ["program", "Orvex ms", "Lua ms", "Python ms", "Orvex/Lua", "Orvex/Python", "targets"]
    body = []
    for desc, med, checks_ok in rows:
        o, l, p = (med.get(x) for x in LANGUAGES)
        body.append([desc, fmt_ms(o), fmt_ms(l), fmt_ms(p), fmt_ratio(o, l), fmt_ratio(o, p),
                     verdict(o, l, p) + ("" if checks_ok else "; RESULTS DIFFER")])
    return render(header, body, markdown)


def memory_table(mem, markdown):
    header = ["100,000 objects of four variables", "bytes/object (own count)",
              "bytes/object (peak RSS)"]
    names = {"Orvex": "Orvex clones", "Lua": "Lua tables", "Python": "Python instances"}
    body = []
    for lang in LANGUAGES:
        r = mem.get(lang)
        if r is None:
            body.append([names[lang], "failed", "failed"])
        else:
            n, counted, rss_kb = r
            body.append([names[lang], "%.0f" % (counted / n), "%.0f" % (rss_kb * 1024.0 / n)])
    return render(header, body, markdown)


def render(header, body, markdown):
    if markdown:
        lines = ["| " + " | ".join(header) + " |",
                 "|" + "|".join("---" if i == 0 else "---:" for i in range(len(header))) + "|"]
        lines += ["| " + " | ".join(row) + " |" for row in body]
        return "\n".join(lines)
    widths = [max(len(r[i]) for r in [header] + body) for i in range(len(header))]
    out = []
    for row in [header] + body:
        cells = [row[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(row[1:], widths[1:])]
        out.append("  ".join(cells).rstrip())
    return "\n".join(out)


def update_results(text, begin=BEGIN_MARK, end=END_MARK, heading=""):
    """Replaces a generated section of RESULTS.md between its markers (or
    appends one, after heading)."""
    try:
        with open(RESULTS) as f:
            old = f.read()
    except OSError:
        old = "# Benchmark results\n\n"
    block = begin + "\n" + text.rstrip() + "\n" + end
    if begin in old and end in old:
        new = old[:old.index(begin)] + block + old[old.index(end) + len(end):]
    else:
        new = old.rstrip() + "\n\n" + heading + block + "\n"
    with open(RESULTS, "w") as f:
        f.write(new)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--driver", default=os.path.join(TOP, "build-release", "orvex"))
    ap.add_argument("--runs", type=int, default=5, help="runs per process")
    ap.add_argument("--rounds", type=int, default=3,
                    help="processes per program and language, taking turns (the median of "
                         "all their runs is reported)")
    ap.add_argument("--only", default="", help="comma-separated programs to run")
    ap.add_argument("--languages", default=",".join(LANGUAGES))
    ap.add_argument("--update-results", action="store_true",
                    help="write the tables into bench/RESULTS.md")
    args = ap.parse_args()
    if args.runs < 1 or args.rounds < 1:
        ap.error("--runs and --rounds must be at least 1")
    only = set(filter(None, args.only.split(",")))
    languages = [l for l in LANGUAGES if l in args.languages.split(",")]
    driver = os.path.abspath(args.driver)

    os.makedirs(os.path.join(WORLD, "log"), exist_ok=True)
    info = gen_sources.generate(GEN, args.runs)
    print("Machine: " + machine_text())
    print("Versions: " + versions_text(driver))
    print("Median of %d runs each (%d processes of %d, taking turns); the compile benchmark's "
          "file has %d lines (%d functions; %d in Lua, %d in Python)."
          % (args.runs * args.rounds, args.rounds, args.runs, info["vyn"], info["functions"],
             info["lua"], info["python"]))
    print()

    rows = []
    for program, desc in PROGRAMS:
        if only and program not in only:
            continue
        # The languages take turns, round by round, so that a drift in the
        # machine's speed falls on all of them alike.
        times, checks, failed = {}, {}, set()
        for _ in range(args.rounds):
            for lang in languages:
                if lang in failed:
                    continue
                try:
                    results = run_program(lang, program, args.runs, driver)
                except RunFailed as e:
                    print("  %s %s: %s" % (lang, program, e), file=sys.stderr)
                    failed.add(lang)
                    times.pop(lang, None)
                    continue
                times.setdefault(lang, []).extend(us for us, _ in results)
                checks.setdefault(lang, set()).update(c for _, c in results)
        med = {lang: statistics.median(t) for lang, t in times.items()}
        checks = {lang: c for lang, c in checks.items() if lang in med}
        checks_ok = len(set().union(*checks.values())) <= 1 if checks else True
        if not checks_ok:
            print("  %s: results differ: %s" % (program, checks), file=sys.stderr)
        rows.append((desc, med, checks_ok))
        print("  %-9s %s" % (program, "  ".join("%s %s ms" % (l, fmt_ms(med.get(l)))
                                                for l in languages)), flush=True)

    mem = {}
    if not only or MEMORY_PROGRAM in only:
        for lang in languages:
            try:
                _, check = run_program(lang, MEMORY_PROGRAM, 1, driver)[0]
                n, counted, rss_kb = (int(x) for x in check.split())
                mem[lang] = (n, counted, rss_kb)
            except (RunFailed, ValueError) as e:
                print("  %s %s: %s" % (lang, MEMORY_PROGRAM, e), file=sys.stderr)

    print()
    print(time_table(rows, False))
    if mem:
        print()
        print(memory_table(mem, False))

    if args.update_results:
        text = ["Run of %s UTC on %s." % (datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M"),
                                          machine_text()),
                "", versions_text(driver) + ". Median of %d runs (%d processes of %d, taking "
                "turns); times in milliseconds." % (args.runs * args.rounds, args.rounds, args.runs),
                "", time_table(rows, True)]
        if mem:
            text += ["", memory_table(mem, True)]
        update_results("\n".join(text))
        print("\nWrote " + os.path.relpath(RESULTS, TOP))
    return 0


if __name__ == "__main__":
    sys.exit(main())
