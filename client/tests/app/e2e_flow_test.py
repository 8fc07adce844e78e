#!/usr/bin/env python3
"""The whole product driven through its window: the orvex-client test build
under WebKitWebDriver, the stand-in service on loopback and the real runtime.

Usage: e2e_flow_test.py CLIENT SERVICE RUNTIME ARTIFACT_DIR CASE
CASE is one of: agent_run, deny, batch, stop, disconnect, sign_out, restart.
Run under xvfb-run, on a private session bus with an unlocked keyring. Each
case signs in from scratch; a failing case leaves a screenshot of the window.
"""
import json
import os
import subprocess
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))
from webdriver import (FAILURES, Driver, Session, allow_prompts_until, check, children, client_pids, finish, gone,  # noqa: E402
                       process_name, sign_in, start_task, status, transcript, wait_for)

CLIENT, SERVICE, RUNTIME, ARTIFACTS, CASE = sys.argv[1:6]
DRIVER = None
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


def write_config(home, url, workspace):
    folder = os.path.join(home, "config", "orvex")
    os.makedirs(folder)
    with open(os.path.join(folder, "client-config.json"), "w") as f:
        json.dump({"server_base_url": url, "env_label": "local", "runtime_workspace": workspace}, f)


def runtime_pids():
    """orvex-runtime processes started by this test's client."""
    found = []
    for pid in client_pids(DRIVER, CLIENT):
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
    check(wait_for(lambda: not client_pids(DRIVER, CLIENT), 10), "the client exits")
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


CASES = {"agent_run": case_agent_run, "stop": case_stop, "disconnect": case_disconnect, "sign_out": case_sign_out,
         "batch": case_batch, "deny": case_deny, "restart": case_restart}


def main():
    if CASE not in CASES:
        sys.exit(f"unknown case {CASE}")
    home = tempfile.mkdtemp(prefix="orvex-e2e-")
    workspace = make_workspace(home)
    service = Service(home)
    write_config(home, service.url, workspace)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache", ORVEX_RUNTIME_BIN=RUNTIME)
    global DRIVER
    driver = DRIVER = Driver(env, os.path.join(home, "client.log"))
    session = None
    try:
        session = Session(driver, CLIENT)
        sign_in(session, EMAIL, PASSWORD)
        s = status(session)
        check(bool(s.get("client_id")), f"the device is registered: client id {s.get('client_id')!r}")
        check(s.get("has_vault_credential") is True, "the device credential is kept in the keyring")
        check(wait_for(lambda: len(runtime_pids()) == 1, 10), f"one runtime runs: {runtime_pids()}")
        if not FAILURES and CASE == "restart":
            case_restart(session, workspace, driver, env)
            session = None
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
        driver.stop()
        service.stop()
        if FAILURES:
            for log in ("service.log", "client.log"):
                print(f"--- {log}\n" + open(os.path.join(home, log), errors="replace").read()[-3000:])
        if os.environ.get("ORVEX_E2E_KEEP"):
            print(f"kept {home}")
        else:
            subprocess.run(["rm", "-rf", home])
    finish()


if __name__ == "__main__":
    main()
