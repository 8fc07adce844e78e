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
from window_start_bench import descendants, one_run, pss_kib  # noqa: E402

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
        """PSS in KiB: the client with its WebKit processes, and its runtime."""
        runtime = [p for r in self.runtimes() for p in descendants(r)]
        window = [p for p in descendants(self.pid()) if p not in runtime]
        return pss_kib(window), pss_kib(runtime)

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


def memory_round(host, base, url, workspace, index, polls, period, settle):
    client = Client(base, url, workspace, f"memory-{index}")
    try:
        time.sleep(settle)
        idle = client.memory()
        note(f"memory round {index}: idle {mib(idle[0]):.1f} MiB; polling {polls} times")
        client.session.sync(SCALE_POLL, period)
        before = host.ask("polls")
        start_task(client.session, "a run that stays queued")
        started = time.monotonic()
        if not wait_for(lambda: host.ask("polls") - before >= polls, polls * period / 1000 * 10 + 60, 0.5):
            raise RuntimeError(f"the page polled {host.ask('polls') - before} times, not {polls}")
        elapsed = time.monotonic() - started
        done = host.ask("polls") - before
        time.sleep(settle)
        after = client.memory()
        run = status(client.session).get("run") or {}
        if run.get("status") != "queued":
            raise RuntimeError(f"the run is not active: {run!r}")
        return idle, after, done, elapsed
    finally:
        client.close()


def note(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", file=sys.stderr, flush=True)


def mib(kib):
    return kib / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--memory-rounds", type=int, default=3)
    parser.add_argument("--polls", type=int, default=1800)
    parser.add_argument("--period", type=int, default=20)
    parser.add_argument("--minimal-rounds", type=int, default=5)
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
        memory = [memory_round(host, base, host.url, workspace, i, args.polls, args.period, args.settle)
                  for i in range(args.memory_rounds)]
    finally:
        host.stop()
    env = dict(os.environ, HOME=base, XDG_DATA_HOME=f"{base}/data", XDG_CONFIG_HOME=f"{base}/config",
               XDG_CACHE_HOME=f"{base}/cache", **WEBKIT_ENV)
    minimal = statistics.median(one_run(MINIMAL, env)[1] for _ in range(args.minimal_rounds))
    subprocess.run(["rm", "-rf", base])

    print(f"The whole road: {args.rounds} rounds each, p50 / p99 in microseconds")
    print(f"{'command':16} {'full':>17} {'runtime alone':>17} {'echo':>17} {'full/(runtime+echo)':>21}")
    for name, row in trip.items():
        full, pipe, echo = row["full"], row["runtime"], row["echo"]
        ratio = [full[i] / (pipe[i] + echo[i]) for i in (0, 1)]
        print(f"{name:16} {full[0]:8.0f} {full[1]:8.0f} {pipe[0]:8.0f} {pipe[1]:8.0f} {echo[0]:8.0f} {echo[1]:8.0f}"
              f" {ratio[0]:10.2f} {ratio[1]:10.2f}")
    idle = statistics.median(m[0][0] for m in memory)
    after = statistics.median(m[1][0] for m in memory)
    runtime_idle = statistics.median(m[0][1] for m in memory)
    runtime_after = statistics.median(m[1][1] for m in memory)
    polls = statistics.median(m[2] for m in memory)
    seconds = statistics.median(m[3] for m in memory)
    print(f"\nClient memory, PSS with its WebKit processes, median of {args.memory_rounds} "
          f"(minimal window: median of {args.minimal_rounds})")
    print(f"  idle, signed in and connected   {mib(idle):7.1f} MiB   runtime child {mib(runtime_idle):5.1f} MiB")
    print(f"  after {polls:.0f} polls in {seconds:.0f} s     {mib(after):7.1f} MiB   runtime child "
          f"{mib(runtime_after):5.1f} MiB")
    print(f"  minimal WebKitGTK window        {mib(minimal):7.1f} MiB")
    print(f"  growth {mib(after - idle):+.1f} MiB ({(after - idle) * 1024 / polls:+.0f} bytes a poll); "
          f"ratios to the minimal window: idle {idle / minimal:.2f}, after the run {after / minimal:.2f}")
    print("  per round (idle, after, polls): " + "; ".join(
        f"{mib(m[0][0]):.1f}, {mib(m[1][0]):.1f}, {m[2]}" for m in memory))


if __name__ == "__main__":
    main()
