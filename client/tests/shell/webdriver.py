"""Helpers for driving orvex-client through WebKitWebDriver: the driver
process, sessions, checks that collect failures, waits, screenshots and the
client's processes as /proc shows them."""
import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

FAILURES = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        FAILURES.append(what)
    return condition


def finish():
    """Ends the test program: status 1 when a check failed."""
    if FAILURES:
        print(f"{len(FAILURES)} failed", flush=True)
        raise SystemExit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, limit=10.0, step=0.1):
    deadline = time.time() + limit
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


class Driver:
    def __init__(self, env, log=None, target=None, tag=None):
        """log: a file that gets the driver's and the client's output. The
        programs it starts carry a tag of their own in their environment, so
        that copies started by other tests are not taken for them.
        target: the inspector address ("127.0.0.1:PORT") of a client that
        already runs (a relaunched one), to drive it instead of starting one;
        tag: the tag that client carries."""
        self.port = free_port()
        self.tag = tag or f"{os.getpid()}-{self.port}-{time.time_ns()}"
        env = dict(env, ORVEX_TEST_TAG=self.tag)
        out = open(log, "ab") if log else subprocess.DEVNULL
        command = ["WebKitWebDriver", f"--port={self.port}"] + ([f"--target={target}"] if target else [])
        self.proc = subprocess.Popen(command, env=env, stdout=out, stderr=out)
        if log:
            out.close()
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
    def __init__(self, driver, binary, args=("--automation",)):
        """binary: the program the driver starts; none for a driver that has
        a target of its own."""
        self.driver = driver
        options = {} if binary is None else {"webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}
        caps = {"capabilities": {"alwaysMatch": options}}
        self.id = driver.call("POST", "/session", caps, timeout=60)["sessionId"]
        self.ticking = False
        self.wait_ready()

    def wait_ready(self, limit=30.0):
        """Waits until the page has loaded and its bridge is there; scripts
        sent while it is still loading fail."""
        def ready():
            try:
                return self.sync("return document.readyState === 'complete' && !!window.orvex")
            except RuntimeError:
                return False
        if not wait_for(ready, limit, 0.2):
            raise RuntimeError("the page did not load")

    def script(self, body, *args):
        return self.driver.call("POST", f"/session/{self.id}/execute/async",
                                {"script": body, "args": list(args)})

    def sync(self, body, *args):
        return self.driver.call("POST", f"/session/{self.id}/execute/sync", {"script": body, "args": list(args)})

    def invoke(self, command, args=None):
        """One bridge command; its answer, or "error: ..." when it fails."""
        return self.script("const done = arguments[arguments.length - 1];"
                           "orvex.invoke(arguments[0], arguments[1] || undefined)"
                           ".then(done, (e) => done('error: ' + e));", command, args)

    def shown(self, element_id):
        return self.sync("const e = document.getElementById(arguments[0]);"
                         "return !!e && !e.hidden && !e.closest('[hidden]');", element_id)

    def text(self, element_id):
        return self.sync("const e = document.getElementById(arguments[0]); return e ? e.textContent : null;",
                         element_id)

    def fill(self, element_id, value):
        self.sync("const e = document.getElementById(arguments[0]); e.value = arguments[1];"
                  "e.dispatchEvent(new Event('input', {bubbles: true})); return 1", element_id, value)

    def click(self, element_id):
        self.sync("document.getElementById(arguments[0]).click(); return 1", element_id)

    def screenshot(self, path):
        """Saves the window as a PNG; the page keeps repainting meanwhile, as a
        screenshot of a still page can hang under Xvfb."""
        if not self.ticking:
            self.sync("const t = document.createElement('span'); t.style.cssText = 'position:fixed;right:0;bottom:0';"
                      "document.body.appendChild(t); let n = 0;"
                      "setInterval(() => { t.textContent = String(n++ % 10); }, 16); return 1")
            self.ticking = True
        shot = self.driver.call("GET", f"/session/{self.id}/screenshot")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot))
        return len(shot)

    def end(self):
        self.driver.call("DELETE", f"/session/{self.id}")


def client_pids(driver, binary, args="--automation"):
    """The live clients this driver started (and their relaunched copies)."""
    out = subprocess.run(["pgrep", "-f", "-x", f"{binary} {args}"], capture_output=True, text=True).stdout
    wanted = f"ORVEX_TEST_TAG={driver.tag}".encode()
    found = []
    for pid in (int(p) for p in out.split()):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if wanted in f.read().split(b"\0") and not zombie(pid):
                    found.append(pid)
        except OSError:
            pass
    return found


def inspector_address(pid):
    """The address a client's automation listens on, as the driver that
    started it told it (a relaunched client inherits it)."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            for item in f.read().split(b"\0"):
                if item.startswith(b"WEBKIT_INSPECTOR_SERVER="):
                    return item.split(b"=", 1)[1].decode()
    except OSError:
        pass
    return None


def zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def gone(pid):
    return not os.path.exists(f"/proc/{pid}") or zombie(pid)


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


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


# --- the product's main flows, shared by the end-to-end tests and the demo ---

def status(session):
    return session.invoke("get_status") or {}


def transcript(session):
    return session.text("chatTranscript") or ""


def sign_in(session, email, password, limit=30):
    """Signs in through the gate and waits until the client is connected."""
    check(wait_for(lambda: session.shown("accountGate"), 20), "the sign-in gate is shown")
    session.fill("email", email)
    session.fill("password", password)
    session.click("btnLoginCreate")
    check(wait_for(lambda: not session.shown("accountGate"), limit), "the gate closes after sign-in")
    connected = wait_for(lambda: status(session).get("connected") is True, limit)
    check(connected, "connected to the service" + ("" if connected else f": {status(session)!r}"))


def start_task(session, text):
    """Types a task into the composer in agent mode and sends it."""
    session.fill("taskInput", text)
    check(session.sync("return document.getElementById('composer').dataset.mode") == "agent", "agent mode")
    check(wait_for(lambda: session.sync("return !document.getElementById('btnComposerSend').disabled"), 5),
          "the send button is enabled")
    session.click("btnComposerSend")


def allow_prompts_until(session, done, limit=60, on_tick=None):
    """Allows each permission prompt in its dialog until done() holds; the
    action types asked for, in order."""
    asked = []
    deadline = time.time() + limit
    while not done() and time.time() < deadline:
        if session.shown("permOverlay"):
            asked.append(session.text("permType"))
            if on_tick:
                on_tick("prompt")
            session.click("btnPermAllow")
            wait_for(lambda: not session.shown("permOverlay"), 10)
        if on_tick:
            on_tick("tick")
        time.sleep(0.1)
    return asked
