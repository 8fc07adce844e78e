#!/usr/bin/env python3
"""Time from exec to the first rendered status snapshot, and the memory of the
program with its WebKit processes: orvex-client against minimal_webkit (the
same embedded files from the same scheme, a constant bridge stub), both
started by WebKitWebDriver the same way. Run under xvfb-run:

  xvfb-run -a bench/client_window/window_start_bench.py [rounds]

WebDriver needs ORVEX_AUTOMATION, which Release builds never have, so both
programs come from one optimised build with it:

  cmake -S . -B build/bench-auto -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORVEX_AUTOMATION=ON -DORVEX_BUILD_BENCH=ON -DORVEX_BUILD_TESTS=OFF
  cmake --build build/bench-auto -- orvex-client minimal_webkit

($ORVEX_CLIENT_BIN and $ORVEX_MINIMAL_BIN name other binaries.)
$ORVEX_READY_JS is the page condition that counts as rendered (default: a
gate or the work panel shown by the first snapshot).
"""
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLIENT = os.environ.get("ORVEX_CLIENT_BIN", f"{ROOT}/build/bench-auto/client/src/app/orvex-client")
MINIMAL = os.environ.get("ORVEX_MINIMAL_BIN", f"{ROOT}/build/bench-auto/bench/client_window/minimal_webkit")
# The first snapshot is rendered when it has shown a gate or the work panel
# (all four start hidden).
READY = os.environ.get("ORVEX_READY_JS", "return ['accountGate', 'emailVerifyGate', 'workspaceGate', 'workPanel']"
                       ".some((id) => { const e = document.getElementById(id); return !!e && !e.hidden; })")


def call(port, method, path, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=timeout) as response:
        return json.loads(response.read() or b"null")["value"]


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def rollup_kib(pids, fields):
    """The sum of the named smaps_rollup fields over the processes, in KiB."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.split(":", 1)[0] in fields:
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def pss_kib(pids):
    return rollup_kib(pids, ("Pss",))


def one_run(binary, env, measure=pss_kib):
    """Seconds to the first rendered snapshot, and measure() of the
    program's processes after a second's settling."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            try:
                call(port, "GET", "/status")
                break
            except OSError:
                time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary,
                                                                              "args": ["--automation"]}}}}
        start = time.monotonic()
        session = call(port, "POST", "/session", caps)["sessionId"]
        while not call(port, "POST", f"/session/{session}/execute/sync", {"script": READY, "args": []}):
            time.sleep(0.01)
        elapsed = time.monotonic() - start
        time.sleep(1.0)  # let the processes settle before reading their memory
        pids = [p for p in descendants(driver.pid) if p != driver.pid]
        memory = measure(pids)
        call(port, "DELETE", f"/session/{session}")
        return elapsed, memory
    finally:
        driver.terminate()
        driver.wait(10)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    for binary in (CLIENT, MINIMAL):
        if not os.access(binary, os.X_OK):
            sys.exit(f"missing {binary}")
    results = {CLIENT: [], MINIMAL: []}
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                   XDG_CACHE_HOME=f"{home}/cache", LIBGL_ALWAYS_SOFTWARE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1",
                   NO_AT_BRIDGE="1")
        for _ in range(rounds):
            for binary in (CLIENT, MINIMAL):
                results[binary].append(one_run(binary, env))
    rows = {}
    for name, binary in (("orvex-client", CLIENT), ("minimal_webkit", MINIMAL)):
        times = [t for t, _ in results[binary]]
        memory = [m for _, m in results[binary]]
        rows[name] = (statistics.median(times), statistics.median(memory))
        print(f"{name:15} first snapshot {rows[name][0] * 1000:7.0f} ms   memory (PSS, with WebKit) "
              f"{rows[name][1] / 1024:6.1f} MiB")
    print(f"ratio client/minimal: time {rows['orvex-client'][0] / rows['minimal_webkit'][0]:.2f}, "
          f"memory {rows['orvex-client'][1] / rows['minimal_webkit'][1]:.2f}")


if __name__ == "__main__":
    main()
