#!/usr/bin/env python3
"""orvex-client driven through WebKitWebDriver, as a user's machine runs it.

Usage: webdriver_test.py ORVEX_CLIENT ARTIFACT_DIR
Run under xvfb-run. Each session starts the real program with --automation;
ending the session must end the program.
"""
import os
import subprocess
import sys
import tempfile

from webdriver import Driver, Session as DriverSession, check, children, client_pids as pids_of, finish, \
    wait_for, zombie

CLIENT, ARTIFACTS = sys.argv[1], sys.argv[2]


def Session(driver):
    return DriverSession(driver, CLIENT)


DRIVER = None


def client_pids():
    return pids_of(DRIVER, CLIENT)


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


def main():
    home = tempfile.mkdtemp(prefix="orvex-wd-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache")
    global DRIVER
    driver = DRIVER = Driver(env)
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
        size = first.screenshot(os.path.join(ARTIFACTS, "webdriver-window.png"))
        check(size > 1000, "a screenshot of the window")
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
    finish()


if __name__ == "__main__":
    main()
