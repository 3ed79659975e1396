"""Network load benchmark: many simultaneous telnet users on loopback, each
logging in and then sending commands, with the round trip of every command
measured from the moment its line is sent to the moment its answer has
arrived. Started by bench/run after the language benchmarks.

Two phases on the same connections:
- paced: every user sends one command per second (at a random phase), as a
  crowd of players would; the median and 99th-percentile round trip is the
  latency a player sees while the driver serves everyone;
- saturated: every user sends its next command as soon as the answer to the
  last one is in; the commands per second are the driver's throughput.

The driver runs on the network test world (tests/e2e/net_world), pinned to
one processor; this client runs on another.
"""
import argparse
import datetime
import os
import random
import re
import selectors
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import harness

BENCH = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(BENCH)
WORLD = os.path.join(TOP, "tests", "e2e", "net_world")
BEGIN_MARK = "<!-- netload-results-begin -->"
END_MARK = "<!-- netload-results-end -->"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listening(port):
    want = ":%04X" % port
    with open("/proc/net/tcp") as f:
        for line in f.read().splitlines()[1:]:
            fields = line.split()
            if fields[1].endswith(want) and fields[3] == "0A":
                return True
    return False


class Driver:
    """The driver on a scratch copy of the network test world."""

    def __init__(self, binary, cpu):
        self.dir = tempfile.mkdtemp(prefix="orvex-netload-")
        shutil.copytree(WORLD, self.dir, dirs_exist_ok=True)
        self.ports = [free_port() for _ in range(4)]
        with open(os.path.join(self.dir, "config.template")) as f:
            config = f.read()
        for key, port in zip(("@TELNET@", "@MUD@", "@ASCII@", "@BINARY@"), self.ports):
            config = config.replace(key, str(port))
        # Each arrival is announced to every user: with a thousand of them a
        # login takes more than the test world's budget.
        config = re.sub(r"maximum evaluation cost : \d+", "maximum evaluation cost : 100000000",
                        config)
        with open(os.path.join(self.dir, "config"), "w") as f:
            f.write(config)
        self.err = open(os.path.join(self.dir, "err"), "w")
        args = [binary, "config", "-DMUD_PORT=%d" % self.ports[1],
                "-DASCII_PORT=%d" % self.ports[2], "-DBINARY_PORT=%d" % self.ports[3]]

        def pin():
            if cpu is not None:
                os.sched_setaffinity(0, {cpu})
        self.proc = subprocess.Popen(args, cwd=self.dir, stdout=subprocess.DEVNULL,
                                     stderr=self.err, preexec_fn=pin)
        deadline = time.time() + 30
        while not listening(self.ports[3]):
            if self.proc.poll() is not None or time.time() > deadline:
                raise RuntimeError("the driver did not start:\n" + self.stderr()[-2000:])
            time.sleep(0.02)
        self.telnet_port = self.ports[0]

    def stderr(self):
        with open(os.path.join(self.dir, "err")) as f:
            return f.read()

    def stop(self):
        self.proc.send_signal(1)  # SIGHUP: an orderly shutdown
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.err.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class User:
    def __init__(self, n):
        self.n = n
        self.name = "u%d" % n
        self.sock = None
        self.inbuf = b""
        self.state = "connect"
        self.sent_at = None
        self.tag = 0
        self.expect = b""
        self.next_at = 0.0


def connect_users(port, count, sel):
    users = []
    for n in range(count):
        u = User(n)
        u.sock = socket.create_connection(("127.0.0.1", port))
        u.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        u.sock.setblocking(False)
        u.state = "name"
        sel.register(u.sock, selectors.EVENT_READ, u)
        users.append(u)
    return users


def pump(sel, timeout, on_data):
    for key, _ in sel.select(timeout):
        u = key.data
        try:
            data = u.sock.recv(65536)
        except BlockingIOError:
            continue
        if not data:
            raise RuntimeError("user %s was disconnected" % u.name)
        u.inbuf += data
        on_data(u)


def log_in(users, sel):
    ready = [0]

    def on_data(u):
        if u.state == "name" and b"Name: " in u.inbuf:
            u.inbuf = b""
            u.state = "password"
            u.sock.sendall((u.name + "\r\n").encode())
        elif u.state == "password" and b"Password: " in u.inbuf:
            u.inbuf = b""
            u.state = "prompt"
            u.sock.sendall(b"secret\r\n")
        elif u.state == "prompt" and ("[%s]> " % u.name).encode() in u.inbuf:
            u.inbuf = b""
            u.state = "ready"
            ready[0] += 1

    start = time.time()
    while ready[0] < len(users):
        if time.time() - start > 120:
            raise RuntimeError("only %d of %d users logged in" % (ready[0], len(users)))
        pump(sel, 1.0, on_data)
    return time.time() - start


def send_command(u, now):
    u.tag += 1
    text = "%d.%d" % (u.n, u.tag)
    u.expect = ("echo [%s]" % text).encode()
    u.sent_at = now
    u.sock.sendall(("echo %s\r\n" % text).encode())


def run_phase(users, sel, seconds, paced):
    rtts = []
    period = 1.0
    now = time.perf_counter()
    for u in users:
        u.sent_at = None
        u.inbuf = b""
        u.next_at = now + (random.random() * period if paced else 0.0)
    end = now + seconds
    done = [0]

    def on_data(u):
        if u.sent_at is None or u.expect not in u.inbuf:
            return
        t = time.perf_counter()
        rtts.append(t - u.sent_at)
        done[0] += 1
        u.inbuf = u.inbuf[u.inbuf.index(u.expect) + len(u.expect):]
        u.sent_at = None
        if not paced:
            send_command(u, t)

    started = time.perf_counter()
    while True:
        now = time.perf_counter()
        if now >= end:
            break
        if paced:
            for u in users:
                if u.sent_at is None and u.next_at <= now:
                    send_command(u, now)
                    u.next_at += period
        else:
            for u in users:
                if u.sent_at is None and u.next_at <= now:
                    send_command(u, now)
                    u.next_at = float("inf")
        pump(sel, 0.001 if paced else 0.05, on_data)
    elapsed = time.perf_counter() - started
    # Let the answers in flight arrive before the next phase.
    def settle(u):
        if u.expect in u.inbuf:
            u.sent_at = None
            u.inbuf = b""
    drain_until = time.perf_counter() + 5
    while any(u.sent_at is not None for u in users) and time.perf_counter() < drain_until:
        pump(sel, 0.05, settle)
    return rtts, done[0] / elapsed


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--driver", default=os.path.join(TOP, "build-release", "orvex"))
    ap.add_argument("--users", type=int, default=1000)
    ap.add_argument("--seconds", type=float, default=20, help="length of the paced phase")
    ap.add_argument("--saturated-seconds", type=float, default=10)
    ap.add_argument("--update-results", action="store_true")
    args = ap.parse_args()

    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    cpus = sorted(os.sched_getaffinity(0))
    driver_cpu = cpus[0] if len(cpus) > 1 else None
    if driver_cpu is not None:
        os.sched_setaffinity(0, set(cpus[1:]))

    driver = Driver(os.path.abspath(args.driver), driver_cpu)
    sel = selectors.DefaultSelector()
    try:
        users = connect_users(driver.telnet_port, args.users, sel)
        login_s = log_in(users, sel)
        paced, paced_rate = run_phase(users, sel, args.seconds, True)
        saturated, saturated_rate = run_phase(users, sel, args.saturated_seconds, False)
    finally:
        for key in list(sel.get_map().values()):
            key.fileobj.close()
        driver.stop()

    rows = [
        ("paced (1 command per user per second)", paced, paced_rate),
        ("saturated (next command at once)", saturated, saturated_rate),
    ]
    lines = ["| load, %d users | commands | commands/s | median ms | p99 ms |" % args.users,
             "|---|---:|---:|---:|---:|"]
    for name, rtts, rate in rows:
        lines.append("| %s | %d | %.0f | %.2f | %.2f |" % (
            name, len(rtts), rate, statistics.median(rtts) * 1000, percentile(rtts, 99) * 1000))
    table = "\n".join(lines)
    print("Network load: %d users logged in in %.2f s; driver pinned to %s." % (
        args.users, login_s, "CPU %d" % driver_cpu if driver_cpu is not None else "no CPU"))
    print(table)
    p99 = percentile(paced, 99) * 1000
    print("Goal p99 <= 5 ms with %d users: %s (%.2f ms)" % (args.users,
                                                           "met" if p99 <= 5 else "missed", p99))
    if args.update_results:
        commit = subprocess.run(["git", "-C", TOP, "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True).stdout.strip()
        load = os.getloadavg()[0]
        text = ["Run of %s UTC on %s (load average %.1f while it ran); commit %s. The driver (%s) pinned to one processor, "
                "the client (bench/netload.py, Python) on the others. %d users on loopback "
                "telnet, each logged in through the login object, then sending `echo` commands "
                "that the player object answers; the round trip runs from sending the line to "
                "receiving the answer." % (
                    datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M"), harness.machine_text(), load,
                    commit, os.path.relpath(args.driver, TOP), args.users),
                "", table, "",
                "Goal: p99 at most 5 ms with %d users on one core: %s." % (
                    args.users, "met" if p99 <= 5 else "missed")]
        harness.update_results("\n".join(text), BEGIN_MARK, END_MARK, "## Network load\n\n")
        print("Wrote " + os.path.relpath(harness.RESULTS, TOP))
    return 0


if __name__ == "__main__":
    sys.exit(main())
