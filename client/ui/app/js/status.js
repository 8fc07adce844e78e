// Render of a status snapshot: chips, gates, message lines; the automatic connect.
import { invoke } from "./bridge.js";
import { $, setText, show, focusFirst } from "./dom.js";
import { translate, runActivityText } from "./i18n.js";
import * as chat from "./chat.js";
import { renderGateFields } from "./gates.js";
import { refreshExplorer } from "./explorer.js";

let snapshot = null;
let connectInFlight = false;

export function currentSnapshot() { return snapshot; }

export function normaliseLineEnds(text) {
  return String(text ?? "").replace(/\r\n/g, "\n").replace(/\r/g, "\n");
}

function setChip(id, text, colour) {
  const chip = $(id);
  chip.textContent = text;
  chip.className = colour ? `chip ${colour}` : "chip";
  chip.title = text;
}

function connChip(s) {
  if (s.connected) return ["top.connected", "ok"];
  if (s.phase === "connecting") return ["top.connecting", "warn"];
  if (s.has_user_session && !s.needs_email_verification && s.workspace_path) return ["top.waitingConnection", "warn"];
  return ["top.offline", ""];
}

function runChip(run) {
  const status = typeof run?.status === "string" ? run.status : null;
  if (!run || run.run_id == null || run.run_id === "") return [translate("top.noRun"), "muted"];
  const activity = runActivityText(run);
  if (activity) return [activity, "warn"];
  if ((status && status.includes("fail")) || run.stop_reason === "user_denied") {
    return [status ?? translate("top.noRun"), "bad"];
  }
  if (status === "completed" || run.stop_reason === "final_text") {
    return [status === "completed" || status == null ? translate("top.runCompleted") : status, "ok"];
  }
  if (status === "cancelled") return [translate("chat.cancelled"), "muted"];
  return [status ?? translate("top.noRun"), "warn"];
}

export function gateFlags(s) {
  const S = !!s.has_user_session;
  const V = S && !!s.needs_email_verification;
  const W = S && !V && !s.workspace_path;
  const P = S && !V && !!s.workspace_path;
  return { S, V, W, P };
}

export function renderStatus(s) {
  if (!s || typeof s !== "object") return;
  snapshot = s;
  chat.onSnapshot(s);
  $("workspaceInput").value = s.workspace_path ?? "";
  const [connKey, connColour] = connChip(s);
  setChip("connChip", translate(connKey), connColour);
  const [runText, runColour] = runChip(s.run);
  setChip("runChip", runText, runColour);
  const sandbox = s.sandbox_mode ? String(s.sandbox_mode) : "sandbox —";
  setChip("sandboxChip", sandbox, "muted");
  $("sandboxChip").title = translate("top.sandbox");
  setText("accountSandboxMode", sandbox);
  chat.afterChips(s);

  const { S, V, W, P } = gateFlags(s);
  const gates = [["accountGate", !S], ["emailVerifyGate", V], ["workspaceGate", W]];
  const appearing = gates.find(([id, want]) => want && $(id).hidden);
  for (const [id, want] of gates) show(id, want);
  show("workPanel", P);
  $("btnBrowseWorkspace").disabled = !S || V;
  $("btnAccountMenu").disabled = !S;
  renderGateFields(s, { S, V, W });

  const message = s.message ?? "";
  setText("message", P ? message : "");
  setText("gateMessage", !S ? message : "");
  setText("workspaceGateMessage", W ? message : "");
  if (appearing) focusFirst($(appearing[0]));
  document.dispatchEvent(new CustomEvent("orvex-account-gate"));
}

export async function refreshStatus() {
  renderStatus(await invoke("get_status"));
}

export async function autoConnect(given) {
  const s = given ?? snapshot;
  if (!s || !s.has_user_session || s.needs_email_verification || !s.workspace_path) return;
  if (s.connected || s.phase === "connecting" || connectInFlight) return;
  connectInFlight = true;
  try {
    renderStatus(await invoke("connect_ws"));
    await refreshExplorer();
  } catch (err) {
    setText("message", err);
    setText("workspaceGateMessage", err);
    try {
      await refreshStatus();
    } catch {
      // The connect failure stays shown.
    }
  } finally {
    connectInFlight = false;
  }
}

// --- confirmation dialog ---------------------------------------------------

let pendingConfirm = null;

function answerConfirm(value) {
  const resolve = pendingConfirm;
  pendingConfirm = null;
  show("appConfirmOverlay", false);
  if (resolve) resolve(value);
}

export function confirmDialog(message, okKey = "confirm.continue", cancelKey = "confirm.cancel") {
  if (pendingConfirm) answerConfirm(false);
  const overlay = $("appConfirmOverlay");
  const text = $("appConfirmMessage");
  const ok = $("btnAppConfirmOk");
  const cancel = $("btnAppConfirmCancel");
  if (!overlay || !text || !ok || !cancel) return Promise.resolve(window.confirm(message));
  setText("appConfirmTitle", translate("confirm.title"));
  text.textContent = message;
  ok.textContent = translate(okKey);
  cancel.textContent = translate(cancelKey);
  return new Promise((resolve) => {
    pendingConfirm = resolve;
    overlay.hidden = false;
    ok.focus();
  });
}

export function wireConfirmDialog() {
  const overlay = $("appConfirmOverlay");
  if (!overlay) return;
  $("btnAppConfirmOk")?.addEventListener("click", () => answerConfirm(true));
  $("btnAppConfirmCancel")?.addEventListener("click", () => answerConfirm(false));
  overlay.addEventListener("click", (ev) => {
    if (ev.target === overlay) answerConfirm(false);
  });
  document.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape" && !overlay.hidden) {
      ev.preventDefault();
      answerConfirm(false);
    }
  });
}
