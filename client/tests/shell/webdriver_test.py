#!/usr/bin/env python3
"""orvex-client driven through WebKitWebDriver, as a user's machine runs it.

Usage: webdriver_test.py ORVEX_CLIENT ARTIFACT_DIR
Run under xvfb-run. Each session starts the real program with --automation;
ending the session must end the program.
"""
import base64
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

CLIENT, ARTIFACTS = sys.argv[1], sys.argv[2]
FAILURES = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        FAILURES.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, env):
        self.port = free_port()
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                self.call("GET", "/status")
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("WebKitWebDriver did not start")

    def call(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"null")["value"]
        except urllib.error.HTTPError as error:
            raise RuntimeError(f"{method} {path}: {error.read()[:300]!r}") from None

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class Session:
    def __init__(self, driver):
        self.driver = driver
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": CLIENT,
                                                                              "args": ["--automation"]}}}}
        self.id = driver.call("POST", "/session", caps, timeout=60)["sessionId"]

    def script(self, body, *args):
        return self.driver.call("POST", f"/session/{self.id}/execute/async",
                                {"script": body, "args": list(args)})

    def sync(self, body):
        return self.driver.call("POST", f"/session/{self.id}/execute/sync", {"script": body, "args": []})

    def end(self):
        self.driver.call("DELETE", f"/session/{self.id}")


def client_pids():
    out = subprocess.run(["pgrep", "-f", "-x", f"{CLIENT} --automation"], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def wait_for(predicate, limit=10.0):
    deadline = time.time() + limit
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return sorted(found)


def relaunch(driver):
    """The page's relaunch starts the client anew with the same arguments and
    ends the old one, whose WebKit helpers end with it."""
    session = Session(driver)
    pids = client_pids()
    check(len(pids) == 1, "one client before the relaunch")
    old = pids[0]
    helpers = children(old)
    session.sync("setTimeout(() => orvex.process.relaunch(), 0); return 1")
    check(wait_for(lambda: not os.path.exists(f"/proc/{old}") or zombie(old), 20), "the old client ends")
    check(wait_for(lambda: all(not os.path.exists(f"/proc/{p}") or zombie(p) for p in helpers), 20),
          "its WebKit helpers end with it")
    fresh = []
    check(wait_for(lambda: fresh.extend(p for p in client_pids() if p != old) or fresh, 20),
          "a new client runs with the same arguments")
    for pid in set(fresh):
        subprocess.run(["kill", str(pid)])
    check(wait_for(lambda: not [p for p in client_pids() if not zombie(p)]), "the new client ends on SIGTERM")


def zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def main():
    home = tempfile.mkdtemp(prefix="orvex-wd-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache")
    driver = Driver(env)
    try:
        first = Session(driver)
        check(first.sync("return location.href") == "orvex://app/index.html", "the page is shown from the scheme")
        check(first.sync("return document.title") == "Orvex", "the page's title")
        status = first.script("const done = arguments[arguments.length - 1];"
                              "orvex.invoke('get_status').then(done, (e) => done('error: ' + e));")
        check(isinstance(status, dict) and status.get("phase") == "idle", f"get_status round trip: {status!r}")
        missing = first.script("const done = arguments[arguments.length - 1];"
                               "orvex.invoke('plugin:shell|open', {path: 'https://x'}).then(() => done('ok'), done);")
        check(missing == "command plugin:shell|open not found", f"a command outside the list: {missing!r}")
        first.sync("localStorage.setItem('orvex-kept', 'yes'); return 1")
        # Keep the page repainting while the screenshot is taken.
        first.sync("const tick = document.createElement('span'); document.body.appendChild(tick);"
                   "let n = 0; setInterval(() => { tick.textContent = String(n++ % 10); }, 16); return 1")
        shot = driver.call("GET", f"/session/{first.id}/screenshot")
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, "webdriver-window.png"), "wb") as f:
            f.write(base64.b64decode(shot))
        check(len(shot) > 1000, "a screenshot of the window")
        pids = client_pids()
        check(len(pids) == 1, f"one client process: {pids}")
        first.end()
        check(wait_for(lambda: not client_pids()), "the client exits when the session ends")

        second = Session(driver)
        check(second.sync("return localStorage.getItem('orvex-kept')") == "yes", "local storage survives a restart")
        second.end()
        check(wait_for(lambda: not client_pids()), "the second client exits too")
        relaunch(driver)
    finally:
        driver.stop()
        subprocess.run(["rm", "-rf", home])
    if FAILURES:
        print(f"{len(FAILURES)} failed", flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
