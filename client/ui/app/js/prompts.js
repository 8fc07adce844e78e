// Permission and batch approval dialogs.
import { invoke, listen } from "./bridge.js";
import { $, el, setText, show, on } from "./dom.js";
import { translate } from "./i18n.js";
import { maskSecrets } from "./mask.js";

let openPrompt = null;
// Where the focus was before a dialog opened; it goes back there on answer.
const returnFocus = { perm: null, batch: null };

function restoreFocus(which) {
  const target = returnFocus[which];
  returnFocus[which] = null;
  if (target && target.isConnected && typeof target.focus === "function") target.focus();
}

const TYPE_LABELS = {
  "file.write": "perm.actionFileWrite",
  "file.patch": "perm.actionFilePatch",
  "file.delete": "perm.actionFileDelete",
  "terminal.run": "perm.actionTerminal",
  "process.start": "perm.actionProcessStart",
  "process.stop": "perm.actionProcessStop",
  "git.commit": "perm.actionGitCommit",
};
const PERMISSION_LABELS = {
  "fs.write": "perm.actionFsWrite",
  "fs.delete": "perm.actionFsDelete",
  exec: "perm.actionExec",
  net: "perm.actionNet",
};

const text = (v) => (typeof v === "string" ? v : v == null ? "" : String(v));

export function actionLabel(commandType, permission) {
  const type = text(commandType).toLowerCase();
  const perm = text(permission).toLowerCase();
  if (Object.hasOwn(TYPE_LABELS, type)) return translate(TYPE_LABELS[type]);
  if (type.startsWith("git.")) return translate("perm.actionGit");
  if (Object.hasOwn(PERMISSION_LABELS, perm)) return translate(PERMISSION_LABELS[perm]);
  if (type) return type;
  if (text(permission)) return text(permission);
  return translate("perm.actionGeneric");
}

export function promptPaths(paths) {
  const out = [];
  for (const p of Array.isArray(paths) ? paths : []) {
    if (typeof p !== "string") continue;
    const masked = maskSecrets(p).trim();
    if (masked && !out.includes(masked)) out.push(masked);
  }
  return out;
}

function summaryOf(label, paths) {
  if (paths.length === 0) return label;
  if (paths.length === 1) return `${label}: ${paths[0]}`;
  return `${label}: ${paths[0]} (+${paths.length - 1})`;
}

function fillRow(id, value) {
  const v = text(value).trim();
  const empty = v === "" || v === "—";
  const dd = $(id);
  dd.textContent = empty ? "—" : v;
  dd.parentElement.hidden = empty;
}

function riskOf(payload) {
  return payload.riskClass == null ? "ask" : text(payload.riskClass).toLowerCase();
}

function setAllowEnabled() {
  const danger = openPrompt && riskOf(openPrompt) === "danger";
  $("btnPermAllow").disabled = !!danger && !$("permDangerAck").checked;
}

// A new prompt replaces the one shown: the client keeps one open prompt, so an
// older one on screen has already been settled there.
export function showPermission(payload) {
  if (!payload || typeof payload !== "object") return;
  openPrompt = payload;
  const risk = riskOf(payload);
  const danger = risk === "danger";
  const badge = $("permRisk");
  badge.textContent = translate(danger ? "perm.riskHigh" : "perm.riskAsk");
  badge.className = `badge ${danger ? "bad" : "warn"}`;
  const paths = promptPaths(payload.paths);
  setText("permSummary", summaryOf(actionLabel(payload.commandType, payload.permission), paths));
  const chips = $("permPathList");
  chips.replaceChildren(...paths.map((p) => el("span", "pathChip", p)));
  chips.hidden = paths.length === 0;
  const command = maskSecrets(text(payload.commandText)).trim();
  setText("permCommandPreview", command);
  show("permCommandPreview", command !== "");
  fillRow("permType", payload.commandType);
  fillRow("permName", payload.permission);
  fillRow("permReason", payload.reason);
  fillRow("permCommand", command);
  fillRow("permCwd", maskSecrets(text(payload.cwd)));
  fillRow("permPaths", paths.join(", "));
  fillRow("permDetail", maskSecrets(text(payload.detail)));
  $("permDetails").open = false;
  $("permDangerAck").checked = false;
  show("permDangerWrap", danger);
  const allow = $("btnPermAllow");
  allow.dataset.i18n = danger ? "perm.allowOnce" : "perm.allow";
  allow.textContent = translate(allow.dataset.i18n);
  setAllowEnabled();
  if ($("permOverlay").hidden) returnFocus.perm = document.activeElement;
  show("permOverlay", true);
  $("btnPermDeny").focus();
}

async function answerPermission(decision) {
  const prompt = openPrompt;
  if (!prompt) return;
  if (decision === "allow_once" && riskOf(prompt) === "danger" && !$("permDangerAck").checked) return;
  openPrompt = null;
  $("permDangerAck").checked = false;
  show("permDangerWrap", false);
  $("btnPermAllow").disabled = false;
  show("permOverlay", false);
  restoreFocus("perm");
  try {
    await invoke("respond_permission", {
      promptId: text(prompt.promptId),
      commandId: text(prompt.commandId),
      runId: text(prompt.runId),
      decision,
    });
  } catch (err) {
    setText("message", err);
  }
}

export function showBatch(payload) {
  const members = Array.isArray(payload?.members) ? payload.members : [];
  let pathCount = 0;
  const lines = members.map((m) => {
    const targets = Array.isArray(m?.target_paths) ? m.target_paths.map(text) : [];
    pathCount += targets.length;
    const type = text(m?.command_type) || "—";
    return `${type} ${targets.join(", ")} ${maskSecrets(text(m?.command_text))}`.trim();
  });
  setText("batchCount", translate("batch.count", { ops: members.length, paths: pathCount }));
  $("batchMembers").replaceChildren(...lines.map((l) => el("li", "batchMember", l)));
  if ($("batchOverlay").hidden) returnFocus.batch = document.activeElement;
  show("batchOverlay", true);
  $("btnBatchReject").focus();
}

async function answerBatch(decision) {
  show("batchOverlay", false);
  $("batchMembers").replaceChildren();
  restoreFocus("batch");
  try {
    await invoke("respond_batch", { decision });
  } catch (err) {
    setText("message", err);
  }
}

function onBackdrop(id, action) {
  const overlay = $(id);
  overlay.addEventListener("click", (ev) => {
    if (ev.target === overlay) action();
  });
}

export async function wirePrompts() {
  on("btnPermAllow", "click", () => answerPermission("allow_once"));
  on("btnPermDeny", "click", () => answerPermission("deny"));
  on("permDangerAck", "change", setAllowEnabled);
  onBackdrop("permOverlay", () => answerPermission("deny"));
  on("btnBatchApprove", "click", () => answerBatch("approve"));
  on("btnBatchReject", "click", () => answerBatch("reject"));
  onBackdrop("batchOverlay", () => answerBatch("reject"));
  document.addEventListener("keydown", (ev) => {
    if (ev.key !== "Escape") return;
    if (!$("permOverlay").hidden) answerPermission("deny");
    else if (!$("batchOverlay").hidden) answerBatch("reject");
  });
  await Promise.all([
    listen("permission_request", showPermission),
    listen("batch_approval_request", showBatch),
  ]);
}
