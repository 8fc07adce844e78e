#!/usr/bin/env python3
"""The whole product measured: the real orvex-client, driven through
WebKitWebDriver the way the end-to-end tests drive it, signed in and
connected to an in-process stand-in (whole_road_host) with the real runtime.

1. The whole road: directory.list (small) and file.read of 1 MiB sent by the
   service to the connected client, timed from send to the command's result
   frame at the service; beside its floors measured in the same run by the
   same host: the runtime alone over its pipes and a bare Beast WebSocket
   echo over loopback with the same frame sizes.
2. Client memory: PSS (smaps_rollup) of orvex-client with its WebKit
   processes (its descendants; its runtime child counted apart), (a) idle
   after sign-in and connect, (b) after a started run has been polled POLLS
   times by the page's own poll timer with its 2000 ms period scaled down to
   PERIOD ms (the run stays queued: no agent drives it); against
   minimal_webkit, the bare WebKitGTK window over the same files.

Run it with bench/whole_road_bench.sh (Xvfb, a private session bus and
keyring); the binaries come from the automation build window_start_bench.py
describes. Options: --rounds N (road), --memory-rounds N, --polls N,
--period MS, --minimal-rounds N.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "client", "tests", "shell"))
sys.path.insert(0, os.path.join(ROOT, "bench", "client_window"))
from webdriver import Driver, Session, client_pids, process_name, sign_in, start_task, status, wait_for  # noqa: E402
from window_start_bench import descendants, one_run, rollup_kib  # noqa: E402

BUILD = os.environ.get("ORVEX_BENCH_BUILD", os.path.join(ROOT, "build", "bench-auto"))
CLIENT = os.environ.get("ORVEX_CLIENT_BIN", f"{BUILD}/client/src/app/orvex-client")
RUNTIME = os.environ.get("ORVEX_RUNTIME_BIN", f"{BUILD}/runtime/orvex-runtime")
HOST = os.environ.get("ORVEX_ROAD_HOST_BIN", f"{BUILD}/bench/whole_road_host")
MINIMAL = os.environ.get("ORVEX_MINIMAL_BIN", f"{BUILD}/bench/client_window/minimal_webkit")
EMAIL, PASSWORD = "bench@example.com", "bench-password-1"
WEBKIT_ENV = {"LIBGL_ALWAYS_SOFTWARE": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "1", "NO_AT_BRIDGE": "1",
              "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}
# The page starts its run poll with setInterval(pollTick, 2000): only that
# period is scaled, every other timer keeps its own.
SCALE_POLL = ("const period = arguments[0]; const start = window.setInterval.bind(window);"
              "window.setInterval = (f, ms, ...rest) => start(f, ms === 2000 ? period : ms, ...rest); return 1")


class Host:
    def __init__(self, workspace, log):
        self.proc = subprocess.Popen([HOST, RUNTIME, workspace, EMAIL, PASSWORD], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=log, text=True)
        self.url = self.proc.stdout.readline().strip()
        if not self.url.startswith("http://127.0.0.1:"):
            raise RuntimeError(f"the stand-in did not start: {self.url!r}")

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(10)


class Client:
    """One signed-in, connected orvex-client in a home of its own."""

    def __init__(self, base, url, workspace, name):
        home = os.path.join(base, name)
        os.makedirs(os.path.join(home, "config", "orvex"))
        with open(os.path.join(home, "config", "orvex", "client-config.json"), "w") as f:
            json.dump({"server_base_url": url, "env_label": "local", "runtime_workspace": workspace}, f)
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                   XDG_CACHE_HOME=f"{home}/cache", ORVEX_RUNTIME_BIN=RUNTIME, **WEBKIT_ENV)
        self.driver = Driver(env, os.path.join(home, "client.log"))
        self.session = Session(self.driver, CLIENT)
        sign_in(self.session, EMAIL, PASSWORD)
        if not wait_for(lambda: self.runtimes(), 10):
            raise RuntimeError(f"the client did not connect: {status(self.session)!r}")

    def pid(self):
        pids = client_pids(self.driver, CLIENT)
        if len(pids) != 1:
            raise RuntimeError(f"expected one client process, found {pids}")
        return pids[0]

    def runtimes(self):
        return [p for p in descendants(self.pid()) if process_name(p) == "orvex-runtime"]

    def memory(self):
        """KiB by process name over the client with its WebKit processes, and
        its runtime ("orvex-runtime" with its children): PSS, and anonymous
        memory (the heaps; unlike PSS and USS it does not move when other
        programs map the same libraries, as other WebKit programs on a shared
        machine do)."""
        runtime = [p for r in self.runtimes() for p in descendants(r)]
        window = [p for p in descendants(self.pid()) if p not in runtime]
        found = {}
        for pid in window + runtime:
            name = "orvex-runtime" if pid in runtime else process_name(pid)
            pss, uss = found.get(name, (0, 0))
            found[name] = (pss + rollup_kib([pid], ("Pss",)),
                           uss + rollup_kib([pid], ("Anonymous",)))
        return found

    def close(self):
        try:
            self.session.end()
        finally:
            self.driver.stop()


def road(host, base, url, workspace, rounds):
    client = Client(base, url, workspace, "road")
    try:
        note(f"the whole road: {rounds} rounds of each command")
        answer = host.ask(f"roundtrip {rounds}")
    finally:
        client.close()
    if "error" in answer:
        raise RuntimeError(answer["error"])
    return answer


def window_total(memory, part):
    """PSS (part 0) or anonymous memory (part 1) of the client with its WebKit
    processes."""
    return sum(v[part] for name, v in memory.items() if name != "orvex-runtime")


def memory_round(host, base, url, workspace, index, args):
    """Memory idle; once the run has been polled `warmup` times (the page has
    drawn the run and its timer runs); then at `checkpoints` even steps up to
    `polls` polls more."""
    client = Client(base, url, workspace, f"memory-{index}")
    try:
        time.sleep(args.settle)
        idle = client.memory()
        note(f"memory round {index}: idle {mib(window_total(idle, 0)):.1f} MiB PSS; polling {args.polls} times")
        client.session.sync(SCALE_POLL, args.period)
        before = host.ask("polls")
        start_task(client.session, "a run that stays queued")
        started = time.monotonic()

        def polled(count):
            limit = count * args.period / 1000 * 10 + 60
            if not wait_for(lambda: host.ask("polls") - before >= count, limit, 0.2):
                raise RuntimeError(f"the page polled {host.ask('polls') - before} times, not {count}")
            return host.ask("polls") - before

        first = polled(args.warmup)
        points = [(0, client.memory())]
        for step in range(1, args.checkpoints + 1):
            done = polled(first + args.polls * step // args.checkpoints) - first
            if step == args.checkpoints:
                elapsed = time.monotonic() - started
                time.sleep(args.settle)
            points.append((done, client.memory()))
            note(f"  {done} polls: {mib(window_total(points[-1][1], 0)):.1f} MiB PSS")
        run = status(client.session).get("run") or {}
        if run.get("status") != "queued":
            raise RuntimeError(f"the run is not active: {run!r}")
        return {"idle": idle, "points": points, "seconds": elapsed}
    finally:
        client.close()


def note(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", file=sys.stderr, flush=True)


def mib(kib):
    return kib / 1024


def report_memory(memory, minimal, args):
    def median(values):
        return statistics.median(list(values))

    def at(pick, part):
        return median(window_total(pick(m), part) for m in memory)

    idle = at(lambda m: m["idle"], 0)
    warm = at(lambda m: m["points"][0][1], 0)
    after = at(lambda m: m["points"][-1][1], 0)
    polls = median(m["points"][-1][0] for m in memory)
    print(f"\nClient memory with its WebKit processes, MiB, median of {args.memory_rounds} rounds (minimal window: "
          f"{args.minimal_rounds}); the page's 2000 ms poll run every {args.period} ms; PSS (anonymous)")
    rows = [("idle, signed in and connected", lambda m: m["idle"]),
            (f"run started, {args.warmup} polls", lambda m: m["points"][0][1])]
    rows += [(f"  + {median(m['points'][k][0] for m in memory):.0f} polls", lambda m, k=k: m["points"][k][1])
             for k in range(1, args.checkpoints + 1)]
    for label, pick in rows:
        runtime = median(pick(m).get("orvex-runtime", (0, 0))[0] for m in memory)
        print(f"  {label:32} {mib(at(pick, 0)):7.1f} ({mib(at(pick, 1)):6.1f})   runtime child {mib(runtime):5.1f}")
    print(f"  {'minimal WebKitGTK window':32} {mib(minimal[0]):7.1f} ({mib(minimal[1]):6.1f})")
    print(f"  {polls:.0f} polls took {median(m['seconds'] for m in memory):.0f} s; "
          f"ratios to the minimal window (PSS): idle {idle / minimal[0]:.2f}, after the polls {after / minimal[0]:.2f}")
    anon_warm, anon_after = at(lambda m: m["points"][0][1], 1), at(lambda m: m["points"][-1][1], 1)
    print(f"  growth idle -> after {mib(after - idle):+.1f} MiB PSS; over the polls {mib(after - warm):+.1f} MiB PSS, "
          f"{mib(anon_after - anon_warm):+.1f} MiB anonymous, {(anon_after - anon_warm) * 1024 / polls:+.0f} bytes a poll")
    names = sorted({n for m in memory for n in m["points"][-1][1]})
    for name in names:
        steps = [median(m["idle"].get(name, (0, 0))[1] for m in memory)]
        steps += [median(m["points"][k][1].get(name, (0, 0))[1] for m in memory)
                  for k in range(args.checkpoints + 1)]
        print(f"  {name:16} anonymous " + " -> ".join(f"{mib(v):.1f}" for v in steps))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--memory-rounds", type=int, default=3)
    parser.add_argument("--polls", type=int, default=1800)
    parser.add_argument("--period", type=int, default=20)
    parser.add_argument("--minimal-rounds", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=50)
    parser.add_argument("--checkpoints", type=int, default=3)
    parser.add_argument("--settle", type=float, default=3.0)
    args = parser.parse_args()
    for binary in (CLIENT, RUNTIME, HOST, MINIMAL):
        if not os.access(binary, os.X_OK):
            sys.exit(f"missing {binary}")
    base = tempfile.mkdtemp(prefix="orvex-road-")
    workspace = os.path.join(base, "work")
    log = open(os.path.join(base, "host.log"), "w")
    host = Host(workspace, log)
    try:
        trip = road(host, base, host.url, workspace, args.rounds)
        memory = [memory_round(host, base, host.url, workspace, i, args)
                  for i in range(args.memory_rounds)]
    finally:
        host.stop()
    env = dict(os.environ, HOME=base, XDG_DATA_HOME=f"{base}/data", XDG_CONFIG_HOME=f"{base}/config",
               XDG_CACHE_HOME=f"{base}/cache", **WEBKIT_ENV)
    def both(pids):
        return rollup_kib(pids, ("Pss",)), rollup_kib(pids, ("Anonymous",))

    minimal_runs = [one_run(MINIMAL, env, both)[1] for _ in range(args.minimal_rounds)]
    minimal = (statistics.median(m[0] for m in minimal_runs), statistics.median(m[1] for m in minimal_runs))
    note(f"minimal window: {mib(minimal[0]):.1f} MiB PSS")
    subprocess.run(["rm", "-rf", base])

    print(f"The whole road: {args.rounds} rounds each, p50 / p99 in microseconds")
    print(f"{'command':16} {'full':>17} {'runtime alone':>17} {'echo':>17} {'full/(runtime+echo)':>21}")
    for name, row in trip.items():
        full, pipe, echo = row["full"], row["runtime"], row["echo"]
        ratio = [full[i] / (pipe[i] + echo[i]) for i in (0, 1)]
        print(f"{name:16} {full[0]:8.0f} {full[1]:8.0f} {pipe[0]:8.0f} {pipe[1]:8.0f} {echo[0]:8.0f} {echo[1]:8.0f}"
              f" {ratio[0]:10.2f} {ratio[1]:10.2f}")
    report_memory(memory, minimal, args)


if __name__ == "__main__":
    main()
