#!/usr/bin/env python3
"""The whole product driven through its window: the orvex-client test build
under WebKitWebDriver, the stand-in service on loopback and the real runtime.

Usage: e2e_flow_test.py CLIENT SERVICE RUNTIME ARTIFACT_DIR CASE [VERSION SECRET_KEY]
CASE is one of: agent_run, deny, batch, stop, disconnect, sign_out, restart,
update. The update case also takes the client's version and the secret half
of the build's update key: it runs the client from a per-user install root
and publishes a newer version on the stand-in's feed (127.0.0.1:47443, TLS).
Run under xvfb-run, on a private session bus with an unlocked keyring. Each
case signs in from scratch; a failing case leaves a screenshot of the window.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))
from webdriver import (FAILURES, Driver, Session, allow_prompts_until, check, children, client_pids, finish, gone,  # noqa: E402
                       inspector_address, process_name, sign_in, start_task, status, transcript, wait_for)
import install_root  # noqa: E402

CLIENT, SERVICE, RUNTIME, ARTIFACTS, CASE = sys.argv[1:6]
VERSION, SECRET_KEY = (sys.argv[6:8] + [None, None])[:2]
DRIVER = None
# The program the driver starts: the build's client, or current/orvex-client
# of an install root for the update case.
PROGRAM = CLIENT
UPDATE_ADDRESS = "127.0.0.1:47443"  # the feed compiled into test builds
EMAIL, PASSWORD = "e2e@example.com", "e2e-password-1"
DEMO_SUMMARY = "Çalışma alanı incelendi ve orvex-demo.txt yazıldı."
# A run that stays busy until it is stopped: one long terminal command.
SLOW_SCENARIO = {"steps": [
    {"step": "command", "ref": "wait", "type": "terminal.run", "params": {"command": "sleep 30"},
     "timeout_ms": 60000},
    {"step": "await", "ref": "wait"},
    {"step": "set", "status": "completed", "stop_reason": "final_text", "result_summary": "slept"}]}


def git(workspace, *args):
    subprocess.run(["git", "-C", workspace, "-c", "user.name=Orvex Test", "-c", "user.email=test@example.com",
                    *args], check=True, capture_output=True)


def make_workspace(home):
    workspace = os.path.join(home, "work")
    os.makedirs(workspace)
    with open(os.path.join(workspace, "README.md"), "w") as f:
        f.write("# Sample\n\nTODO: say hello.\n")
    git(workspace, "init", "-q")
    git(workspace, "add", "-A")
    git(workspace, "commit", "-q", "-m", "start")
    return workspace


class Service:
    def __init__(self, home):
        scenarios = os.path.join(home, "scenarios")
        os.makedirs(scenarios)
        with open(os.path.join(scenarios, "slow.json"), "w") as f:
            json.dump(SLOW_SCENARIO, f)
        self.proc = subprocess.Popen([SERVICE, "--listen", "127.0.0.1:0", "--seed-user", f"{EMAIL}:{PASSWORD}",
                                      "--scenarios", scenarios], stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(home, "service.log"), "w"), text=True)
        self.url = self.proc.stdout.readline().strip()
        if not self.url.startswith("http://127.0.0.1:"):
            raise RuntimeError(f"the stand-in did not start: {self.url!r}")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class UpdateService:
    """The stand-in serving the update feed over TLS on the fixed address;
    its CA is what the client trusts (SSL_CERT_FILE)."""

    def __init__(self, home, updates):
        self.ca = os.path.join(home, "update-ca.pem")
        self.proc = subprocess.Popen([SERVICE, "--listen", UPDATE_ADDRESS, "--tls", self.ca, "--updates", updates],
                                     stdout=subprocess.PIPE, stderr=open(os.path.join(home, "update-service.log"), "w"),
                                     text=True)
        self.url = self.proc.stdout.readline().strip()
        if self.url != f"https://{UPDATE_ADDRESS}":
            raise RuntimeError(f"the update feed did not start: {self.url!r}")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def write_config(home, url, workspace):
    folder = os.path.join(home, "config", "orvex")
    os.makedirs(folder)
    with open(os.path.join(folder, "client-config.json"), "w") as f:
        json.dump({"server_base_url": url, "env_label": "local", "runtime_workspace": workspace}, f)


def runtime_pids():
    """orvex-runtime processes started by this test's client."""
    found = []
    for pid in client_pids(DRIVER, PROGRAM):
        found += [c for c in children(pid) if process_name(c) == "orvex-runtime" and not gone(c)]
    return found


def case_agent_run(session, workspace):
    start_task(session, "demo")

    def shot(kind):
        if kind == "prompt":
            session.screenshot(os.path.join(ARTIFACTS, f"e2e-{CASE}-prompt.png"))

    prompts = allow_prompts_until(session, lambda: DEMO_SUMMARY in transcript(session), 60, shot)
    check("file.write" in prompts, f"the write was asked for in the dialog: {prompts}")
    check(DEMO_SUMMARY in transcript(session), "the run's summary is in the chat")
    written = os.path.join(workspace, "orvex-demo.txt")
    check(os.path.isfile(written) and "Orvex" in open(written, encoding="utf-8").read(),
          "the approved file is in the workspace")
    check("orvex-demo.txt" in transcript(session), "the chat names the written file")
    s = status(session)
    check((s.get("run") or {}).get("status") == "completed", f"the run is completed: {s.get('run')!r}")


def case_stop(session, workspace):
    start_task(session, "scenario:slow")
    answered = wait_for(lambda: session.shown("permOverlay"), 20)
    if answered:
        session.click("btnPermAllow")
    check(wait_for(lambda: any(process_name(c) == "sleep" for r in runtime_pids() for c in descendants(r)), 20),
          "the long command runs")
    check(wait_for(lambda: session.sync("return document.getElementById('btnComposerSend').classList"
                                        ".contains('stop')"), 5), "the send button offers to stop")
    session.click("btnComposerSend")
    check(wait_for(lambda: (status(session).get("run") or {}).get("status") == "cancelled", 20),
          f"the run is cancelled: {status(session).get('run')!r}")
    check(wait_for(lambda: not any(process_name(c) == "sleep" for r in runtime_pids() for c in descendants(r)), 10),
          "the long command is ended")
    check(status(session).get("connected") is True, "the client stays connected")


def descendants(pid):
    found = []
    for child in children(pid):
        found += [child] + descendants(child)
    return found


def case_disconnect(session, workspace):
    runtimes = runtime_pids()
    answer = session.invoke("disconnect_ws")
    check(isinstance(answer, dict) and answer.get("connected") is False, f"disconnect answers: {answer!r}")
    # The runtime gets its grace (3 s) to leave; a second more for the check.
    check(wait_for(lambda: all(gone(p) for p in runtimes), 4), f"the runtime is gone: {runtimes}")
    # The page shows what its own calls answer; connecting again brings up a
    # fresh runtime.
    again = session.invoke("connect_ws")
    check(isinstance(again, dict) and again.get("connected") is True, f"connect again: {again!r}")
    check(wait_for(lambda: len(runtime_pids()) == 1 and runtime_pids()[0] not in runtimes, 10),
          f"a new runtime runs: {runtime_pids()}")


def case_sign_out(session, workspace):
    runtimes = runtime_pids()
    session.click("btnAccountMenu")
    session.click("btnSignOut")
    if wait_for(lambda: session.shown("appConfirmOverlay"), 3):
        session.click("btnAppConfirmOk")
    check(wait_for(lambda: session.shown("accountGate"), 10), "the sign-in gate is back")
    check(wait_for(lambda: all(gone(p) for p in runtimes), 5), "the runtime is gone")
    s = status(session)
    check(s.get("has_user_session") is False and s.get("connected") is False, f"signed out: {s!r}")
    check(s.get("has_vault_credential") is False, "the device credential is gone from the keyring")


def case_deny(session, workspace):
    summary = "Dosya yazma izni verilmedi; görev durduruldu."
    start_task(session, "deny")
    check(wait_for(lambda: session.shown("permOverlay"), 20), "the write is asked for in the dialog")
    session.click("btnPermDeny")
    check(wait_for(lambda: summary in transcript(session), 30), "the refusal's summary is in the chat")
    check(not os.path.exists(os.path.join(workspace, "orvex-deny.txt")), "the denied file is not written")
    check(not session.shown("permOverlay"), "the dialog is closed")


def case_batch(session, workspace):
    start_task(session, "batch")
    check(wait_for(lambda: session.shown("batchOverlay"), 20), "the batch approval dialog is shown")
    members = session.sync("return document.getElementById('batchMembers').children.length")
    check(members == 3, f"it lists the three writes: {members}")
    session.click("btnBatchApprove")
    prompts = allow_prompts_until(session, lambda: "Üç dosya tek onayla yazıldı." in transcript(session), 60)
    check(prompts == [], f"no prompt per member after the batch approval: {prompts}")
    check("Üç dosya tek onayla yazıldı." in transcript(session), "the run's summary is in the chat")
    check(all(os.path.isfile(os.path.join(workspace, f"orvex-batch-{m}.txt")) for m in "abc"),
          "the three files are written")


def case_restart(session, workspace, driver, env):
    summary = "Çalışma alanı okundu; hiçbir dosya değiştirilmedi."
    start_task(session, "ask about the readme")
    check(wait_for(lambda: summary in transcript(session), 30), "the answer is in the chat")
    runtimes = runtime_pids()
    device = status(session).get("client_id")
    session.end()
    check(wait_for(lambda: not client_pids(DRIVER, PROGRAM), 10), "the client exits")
    check(all(gone(p) for p in runtimes), "its runtime is gone with it")
    again = Session(driver, CLIENT)
    try:
        sign_in(again, EMAIL, PASSWORD)
        check(status(again).get("client_id") == device, "the device from the keyring is used again")
        check(wait_for(lambda: summary in transcript(again) and "ask about the readme" in transcript(again), 10),
              f"the chat is kept: {transcript(again)[-300:]!r}")
        check(wait_for(lambda: len(runtime_pids()) == 1, 10), f"one runtime runs again: {runtime_pids()}")
    finally:
        again.end()


# Every text the progress line of the banner takes, in order, kept in the page.
PROGRESS_RECORDER = """
window.__updateLines = [];
new MutationObserver((records) => {
  for (const r of records) {
    if (r.type === 'characterData') window.__updateLines.push(r.target.textContent);
    for (const n of r.addedNodes) window.__updateLines.push(n.textContent);
  }
}).observe(document.getElementById(arguments[0]), {childList: true, characterData: true, subtree: true});
return 1"""
MB = 1024 * 1024


def check_progress_lines(lines, size):
    """Downloading, then the size when the download starts, percentages
    growing to 100, then installing (and restarting, when the page got to
    show it before it went)."""
    print("progress lines:", lines[:3], "...", lines[-3:], f"({len(lines)})")
    check(lines[:2] == ["Downloading…", f"Downloading… 0 / {int(size / MB + 0.5)} MB"],
          f"the download starts with its size: {lines[:2]}")
    percents = []
    for line in lines[2:]:
        match = re.fullmatch(r"Downloading… (\d+)%", line)
        if not match:
            break
        percents.append(int(match[1]))
    check(percents and percents == sorted(percents) and percents[-1] == 100,
          f"the progress grows to 100%: {percents[:5]}...{percents[-5:]}")
    rest = lines[2 + len(percents):]
    check(rest in (["Installing…"], ["Installing…", "Restarting…"]), f"then the install and the restart: {rest}")


def folder_of(pid):
    return os.path.dirname(os.path.realpath(f"/proc/{pid}/exe"))


def running_from(folder):
    """Live processes whose program lies in `folder`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if folder_of(int(entry)) == folder and not gone(int(entry)):
                    found.append(int(entry))
            except OSError:
                pass
    return found


def case_update(session, root, release):
    """Offer, download with progress, install and restart into the new
    version; the old client and its helpers are gone. Returns the session
    still open (the new client's, when the test got to it)."""
    versions = os.path.join(root, "versions")
    old_folder, new_folder = os.path.join(versions, VERSION), os.path.join(versions, release.version)
    check(wait_for(lambda: session.shown("updateBanner"), 20), "the offer is shown in the banner")
    check(session.text("updateTitle") == f"New version: {release.version}", f"its title: {session.text('updateTitle')!r}")
    check(session.text("updateNotes") == release.notes, f"its notes: {session.text('updateNotes')!r}")
    [old] = client_pids(DRIVER, PROGRAM)
    check(folder_of(old) == old_folder, f"the client runs from its version folder: {folder_of(old)}")
    check(all(folder_of(r) == old_folder for r in runtime_pids()), "so does its runtime")
    helpers = children(old)
    names = sorted(process_name(p) for p in helpers)  # /proc cuts them to 15 bytes
    check({"WebKitWebProces", "WebKitNetworkPr", "orvex-runtime"} <= set(names), f"its helpers: {names}")

    session.sync(PROGRESS_RECORDER, "updateProgress")
    session.click("btnUpdateInstall")
    lines = []

    def follow():
        try:
            lines[:] = DRIVER.call("POST", f"/session/{session.id}/execute/sync",
                                   {"script": "return window.__updateLines", "args": []}, timeout=5)
        except (OSError, RuntimeError):
            pass
        return gone(old)
    if not check(wait_for(follow, 60, 0.05), "the old client exits after the install"):
        return session
    check_progress_lines(lines, release.size)
    check(wait_for(lambda: all(gone(p) for p in helpers), 10),
          f"its WebKit helpers and runtime end with it: {[p for p in helpers if not gone(p)]}")
    check(not running_from(old_folder), f"nothing runs from the old version: {running_from(old_folder)}")

    fresh = []
    check(wait_for(lambda: fresh.extend(p for p in client_pids(DRIVER, PROGRAM) if p != old) or fresh, 20),
          "a new client runs")
    if not fresh:
        return None
    new = fresh[0]
    check(folder_of(new) == new_folder, f"it runs the new version: {folder_of(new)}")
    check(os.readlink(os.path.join(root, "current")) == f"versions/{release.version}", "current leads there")
    check(sorted(os.listdir(versions)) == sorted([VERSION, release.version]), f"the old version is kept: "
          f"{os.listdir(versions)}")
    # The root is the client's data folder too (the page's storage, the
    # install lock); no temporary file or folder of the install is left.
    others = set(os.listdir(root)) - {"current", "versions", "webkit", ".install-lock"}
    check(not others, f"nothing of the install is left over: {others}")
    inherited = [os.readlink(f"/proc/{new}/fd/{fd}") for fd in os.listdir(f"/proc/{new}/fd")]
    check(not [t for t in inherited if t.startswith(root)], f"no descriptor of the install leaks into it: {inherited}")

    # The driver that started the old client lost it; a second one drives
    # the new client through the inspector address it inherited.
    address = inspector_address(new)
    if not check(address is not None, "the new client keeps the driver's inspector address"):
        return None
    driver = Driver(dict(os.environ), None, target=address, tag=DRIVER.tag)
    DRIVERS.append(driver)
    again = Session(driver, None)
    sign_in(again, EMAIL, PASSWORD)
    check(wait_for(lambda: len(runtime_pids()) == 1, 10), f"one runtime runs again: {runtime_pids()}")
    check(all(folder_of(r) == new_folder for r in runtime_pids()), "the new version's runtime")
    if FAILURES:
        return again
    helpers = children(new)
    again.end()
    check(wait_for(lambda: gone(new), 10), "the new client ends with its session")
    check(wait_for(lambda: all(gone(p) for p in helpers), 10), "and its helpers and runtime with it")
    return None


CASES = {"agent_run": case_agent_run, "stop": case_stop, "disconnect": case_disconnect, "sign_out": case_sign_out,
         "batch": case_batch, "deny": case_deny, "restart": case_restart,
         "update": case_update}
DRIVERS = []  # drivers of relaunched clients


def prepare_update(home, env):
    """The client in an install root and a newer version on the feed; the
    install root, the release and the feed's service."""
    global PROGRAM
    root = os.path.join(env["XDG_DATA_HOME"], "orvex")
    PROGRAM = install_root.lay_out(root, VERSION, CLIENT, RUNTIME)
    updates = os.path.join(home, "updates")
    release = install_root.Release(updates, os.path.join(root, "versions", VERSION),
                                   install_root.next_version(VERSION), SECRET_KEY, f"https://{UPDATE_ADDRESS}",
                                   "Faster start, fewer prompts.")
    feed = UpdateService(home, updates)
    env["SSL_CERT_FILE"] = feed.ca
    del env["ORVEX_RUNTIME_BIN"]  # the runtime beside the client
    return root, release, feed


def main():
    if CASE not in CASES:
        sys.exit(f"unknown case {CASE}")
    home = tempfile.mkdtemp(prefix="orvex-e2e-")
    workspace = make_workspace(home)
    service = Service(home)
    write_config(home, service.url, workspace)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache", ORVEX_RUNTIME_BIN=RUNTIME)
    update = prepare_update(home, env) if CASE == "update" else None
    global DRIVER
    driver = DRIVER = Driver(env, os.path.join(home, "client.log"))
    session = None
    try:
        session = Session(driver, PROGRAM)
        sign_in(session, EMAIL, PASSWORD)
        s = status(session)
        check(bool(s.get("client_id")), f"the device is registered: client id {s.get('client_id')!r}")
        check(s.get("has_vault_credential") is True, "the device credential is kept in the keyring")
        check(wait_for(lambda: len(runtime_pids()) == 1, 10), f"one runtime runs: {runtime_pids()}")
        if not FAILURES and CASE == "restart":
            case_restart(session, workspace, driver, env)
            session = None
        elif not FAILURES and update:
            session = case_update(session, *update[:2])
        elif not FAILURES:
            CASES[CASE](session, workspace)
    except Exception:
        traceback.print_exc()
        FAILURES.append("exception")
    finally:
        if FAILURES and session is not None:
            try:
                session.screenshot(os.path.join(ARTIFACTS, f"e2e-{CASE}-failure.png"))
                print("message line:", session.text("message"), "| gate:", session.text("gateMessage"))
                print("chat:", transcript(session)[-2000:])
            except Exception as error:  # the window may be gone already
                print(f"no screenshot: {error}")
        try:
            if session is not None:
                session.end()
        except Exception:
            pass
        for each in [driver] + DRIVERS:
            each.stop()
        # A relaunched client is no child of a driver: end what is left.
        for pid in client_pids(DRIVER, PROGRAM):
            subprocess.run(["kill", str(pid)])
        service.stop()
        if update:
            update[2].stop()
        if FAILURES:
            for log in ("service.log", "client.log") + (("update-service.log",) if update else ()):
                print(f"--- {log}\n" + open(os.path.join(home, log), errors="replace").read()[-3000:])
        if os.environ.get("ORVEX_E2E_KEEP"):
            print(f"kept {home}")
        else:
            subprocess.run(["rm", "-rf", home])
    finish()


if __name__ == "__main__":
    main()
