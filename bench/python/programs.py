"""The benchmark programs in Python 3, written to match the Vyn programs of
bench/world/bench one for one.

    python3 programs.py <program> <runs> <generated-sources directory>

Prints "BENCH <program> <run> <microseconds> <check>" per run, timed with
time.perf_counter.
"""
import resource
import sys
import time
import tracemalloc


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def run_fib(k):
    return fib(30)


def run_loop(k):
    total = 0
    for _ in range(10000000):
        total += 3
    return total


def run_strings(k):
    s = ""
    for _ in range(200000):
        s += "abc"
    return len(s)


def run_arrays(k):
    # Four arrays of 50,000, as in Vyn, whose arrays hold at most 65,535 items.
    x = 12345
    total = 0
    for _ in range(4):
        a = [0] * 50000
        for i in range(50000):
            x = (x * 1103515245 + 12345) & 0x7FFFFFFF
            a[i] = x
        a.sort()
        for i in range(50000):
            total += a[i] & 1023
        total += a[25000] % 1000
    return total


keys = []


def setup_mappings():
    keys[:] = [["k" + str(c * 50000 + i) for i in range(50000)] for c in range(4)]


def run_mappings(k):
    m = {}
    for c in range(4):
        ks = keys[c]
        for i in range(50000):
            m[ks[i]] = c * 50000 + i
    total = 0
    for c in range(4):
        ks = keys[c]
        for i in range(50000):
            total += m[ks[i]] & 1023
    return total + len(m)


class Callee:
    """The other object: a plain class with one method."""

    def add(self, a, b):
        return a + b


other = None


def setup_calls():
    global other
    other = Callee()


def run_calls(k):
    s = 0
    for _ in range(1000000):
        s = other.add(s, 1)
    return s


gen_dir = "."


def run_compile(k):
    path = gen_dir + "/big.py"
    with open(path) as f:
        code = compile(f.read(), path, "exec")
    return 1 if code else 0


class FourVars:
    def __init__(self):
        self.a = 0
        self.b = 0
        self.c = 0
        self.d = 0


def run_clones(k):
    n = 100000
    objects = [None] * n  # the holding list is not counted
    rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    for i in range(n):
        objects[i] = FourVars()
    rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - rss
    # The allocator's own count, over a second set of objects.
    more = [None] * n
    tracemalloc.start()
    for i in range(n):
        more[i] = FourVars()
    counted = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    return "%d %d %d" % (n, counted, rss)


PROGRAMS = {
    "fib": (None, run_fib),
    "loop": (None, run_loop),
    "strings": (None, run_strings),
    "arrays": (None, run_arrays),
    "mappings": (setup_mappings, run_mappings),
    "calls": (setup_calls, run_calls),
    "compile": (None, run_compile),
    "clones": (None, run_clones),
}


def main():
    global gen_dir
    if len(sys.argv) < 3 or sys.argv[1] not in PROGRAMS or int(sys.argv[2]) < 1:
        sys.stderr.write("usage: programs.py <program> <runs> [generated-sources directory]\n")
        sys.exit(2)
    name, runs = sys.argv[1], int(sys.argv[2])
    if len(sys.argv) > 3:
        gen_dir = sys.argv[3]
    setup, run = PROGRAMS[name]
    if setup:
        setup()
    for k in range(runs):
        t0 = time.perf_counter()
        result = run(k)
        us = round((time.perf_counter() - t0) * 1e6)
        print("BENCH %s %d %d %s" % (name, k, us, result), flush=True)


if __name__ == "__main__":
    main()
