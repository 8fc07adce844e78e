// One chat per workspace folder, the composer, run tracking and rating.
import { invoke } from "./bridge.js";
import { $, el, setText, show, on } from "./dom.js";
import { translate, stepText } from "./i18n.js";
import { CHAT_CAP, loadChat, saveChat, normaliseAttachmentPath, storedOwnerOf } from "./chat_store.js";
import { renderStatus, currentSnapshot, confirmDialog } from "./status.js";
import { openFilePath, selectedEntryPath, isListedFile } from "./explorer.js";

const MODE_KEY = "orvex.interaction.mode";
const MAX_ATTACHMENTS = 8;
const LIVE = new Set(["queued", "running", "awaiting_client"]);
const FINAL = new Set(["completed", "failed", "cancelled"]);

export const POLL_MS = 2000;

const chat = {
  key: "",
  entries: [],
  lastFinalRun: null,
  awaitConsidered: null,
  ratingTarget: null,
  lastRated: null,
  rating: false,
};
let mode = "agent";
let attachments = [];
let pollTimer = null;
let refreshInFlight = false;
// Which workspace each run was first seen in: its lines go to that chat only.
const runOwner = new Map();

const blank = (v) => v == null || String(v).trim() === "";

export function isActiveRun(run) {
  return !!run && !blank(run.run_id) && LIVE.has(run.status);
}

function persist() {
  saveChat(chat.key || null, chat.entries);
}

function trim() {
  if (chat.entries.length > CHAT_CAP) chat.entries = chat.entries.slice(-CHAT_CAP);
}

function append(entry) {
  chat.entries.push(entry);
  trim();
  persist();
  drawChat();
}

// --- snapshot hooks ----------------------------------------------------------

function switchWorkspace(s) {
  const key = s.workspace_path ?? "";
  if (key === chat.key) return;
  chat.key = key;
  chat.entries = loadChat(key || null);
  const last = [...chat.entries].reverse().find((e) => e.role === "assistant" && e.runId);
  chat.lastFinalRun = last ? last.runId : null;
  drawChat();
}

function ownsRun(run) {
  if (!run || blank(run.run_id)) return false;
  if (!runOwner.has(run.run_id)) runOwner.set(run.run_id, storedOwnerOf(run.run_id, chat.key) ?? chat.key);
  return runOwner.get(run.run_id) === chat.key;
}

function linesMode(run) { return run.start_action === "ask_task" ? "ask" : "agent"; }

function addSystemLines(run) {
  const id = run.run_id;
  const m = linesMode(run);
  let changed = false;
  const find = (entryId) => chat.entries.find((e) => e.id === entryId);
  const add = (entryId, text) => {
    chat.entries.push({ id: entryId, role: "system", mode: m, text, at: Date.now(), runId: id });
    changed = true;
  };
  if (run.status === "awaiting_client" && chat.awaitConsidered !== id) {
    if (!find(`sys-wait-${id}`)) add(`sys-wait-${id}`, translate("status.awaitingClient"));
    chat.awaitConsidered = id;
  }
  for (const step of Array.isArray(run.activity_steps) ? run.activity_steps : []) {
    const entryId = `sys-${id}-${step?.sira}`;
    const text = stepText(step);
    const existing = find(entryId);
    if (!existing) add(entryId, text);
    else if (existing.text !== text) {
      existing.text = text;
      changed = true;
    }
  }
  const filePath = String(run.file_path ?? "").trim();
  const fileLabel = String(run.file_label ?? "").trim();
  if ((filePath || (fileLabel && fileLabel !== "—")) && !find(`sys-file-${id}`)) {
    add(`sys-file-${id}`, translate("activity.fileWritten", { path: filePath || fileLabel }));
  }
  if (changed) {
    trim();
    persist();
    drawChat();
  }
}

function finalText(run) {
  const summary = String(run.result_summary ?? "").trim();
  if (summary) return summary;
  if (run.status === "failed") return translate("chat.failed", { reason: run.stop_reason ? `: ${run.stop_reason}` : "" });
  if (run.status === "cancelled") return translate("chat.cancelled");
  return translate("chat.completed");
}

function addFinalLine(run) {
  if (run.run_id === chat.lastFinalRun || !FINAL.has(run.status)) return;
  const id = run.run_id;
  append({ id: `a-${id}`, role: "assistant", mode: linesMode(run), text: finalText(run), at: Date.now(), runId: id });
  chat.lastFinalRun = id;
}

export function onSnapshot(s) {
  switchWorkspace(s);
  decidePolling(s);
  const run = s.run;
  if (!ownsRun(run)) return;
  addSystemLines(run);
  addFinalLine(run);
}

export function afterChips(s) {
  const run = s.run;
  let target = null;
  if (ownsRun(run) && run.status === "completed" && run.stop_reason === "final_text" && run.run_id !== chat.lastRated) {
    target = run.run_id;
  }
  if (target !== chat.ratingTarget) {
    chat.ratingTarget = target;
    drawChat();
  }
  updateSendButton();
}

// --- polling ---------------------------------------------------------------

function decidePolling(s) {
  if (s.has_user_session && isActiveRun(s.run)) {
    if (!pollTimer) pollTimer = setInterval(pollTick, POLL_MS);
  } else stopPolling();
}

function stopPolling() {
  if (pollTimer) clearInterval(pollTimer);
  pollTimer = null;
}

async function pollTick() {
  const s = currentSnapshot();
  if (!s || !s.has_user_session || !isActiveRun(s.run)) {
    stopPolling();
    return;
  }
  if (refreshInFlight) return;
  refreshInFlight = true;
  try {
    renderStatus(await invoke("refresh_run"));
  } catch {
    // The next tick tries again.
  } finally {
    refreshInFlight = false;
  }
}

// --- drawing ----------------------------------------------------------------

function bubbleLabel(entry) {
  const ask = entry.mode === "ask";
  if (entry.role === "user") return translate(ask ? "chat.youAsk" : "chat.youAgent");
  return translate(ask ? "chat.brelAsk" : "chat.brelAgent");
}

function ratingRow() {
  const row = el("div", "ratingRow");
  for (const [glyph, key, signal] of [["👍", "chat.like", "like"], ["👎", "chat.dislike", "dislike"], ["⏭", "chat.skip", "skip"]]) {
    const b = el("button", "rateButton", glyph);
    b.type = "button";
    b.title = translate(key);
    b.setAttribute("aria-label", translate(key));
    b.dataset.signal = signal;
    b.disabled = chat.rating;
    b.addEventListener("click", () => rate(signal));
    row.append(b);
  }
  return row;
}

function entryNode(entry) {
  const node = el("div", `bubble ${entry.role}`);
  node.dataset.id = String(entry.id ?? "");
  if (entry.role !== "system") node.append(el("div", "bubbleLabel", bubbleLabel(entry)));
  node.append(el("div", "bubbleText", entry.text));
  if (entry.role === "user" && Array.isArray(entry.attachments)) {
    const chips = el("div", "bubbleAttachments");
    for (const path of entry.attachments) chips.append(el("span", "attachChip", path));
    node.append(chips);
  }
  return node;
}

export function drawChat() {
  const transcript = $("chatTranscript");
  if (!transcript) return;
  if (chat.entries.length === 0) {
    transcript.replaceChildren();
    transcript.hidden = true;
    show("chatEmpty", true);
    return;
  }
  const frag = document.createDocumentFragment();
  for (const entry of chat.entries) {
    frag.append(entryNode(entry));
    if (entry.role === "assistant" && chat.ratingTarget && entry.runId === chat.ratingTarget) frag.append(ratingRow());
  }
  transcript.replaceChildren(frag);
  transcript.hidden = false;
  show("chatEmpty", false);
  transcript.scrollTop = transcript.scrollHeight;
}

// --- composer -----------------------------------------------------------------

export function applyMode(next) {
  mode = next === "ask" ? "ask" : "agent";
  try {
    window.localStorage.setItem(MODE_KEY, mode);
  } catch {
    // The mode still applies to this page.
  }
  const ask = mode === "ask";
  $("composer").dataset.mode = mode;
  setText("modePillLabel", translate(ask ? "mode.ask" : "mode.agent"));
  $("modePill").setAttribute("aria-label", translate(ask ? "composer.modeAsk" : "composer.modeAgent"));
  $("taskInput").placeholder = translate(ask ? "composer.askPlaceholder" : "composer.agentPlaceholder");
  updateSendButton();
}

export function storedMode() {
  try {
    const v = window.localStorage.getItem(MODE_KEY);
    return v === "ask" || v === "agent" ? v : "agent";
  } catch {
    return "agent";
  }
}

export function updateSendButton() {
  const s = currentSnapshot();
  const b = $("btnComposerSend");
  const session = !!s?.has_user_session;
  const verified = session && !s.needs_email_verification;
  if (isActiveRun(s?.run)) {
    b.textContent = "■";
    b.className = "sendButton stop";
    b.title = translate("composer.stop");
    b.setAttribute("aria-label", translate("composer.stop"));
    b.disabled = !verified || blank(s.run.run_id);
    return;
  }
  const key = mode === "ask" ? "composer.ask" : "composer.run";
  b.textContent = "↑";
  b.className = "sendButton";
  b.title = translate(key);
  b.setAttribute("aria-label", translate(key));
  b.disabled = !(verified && s.workspace_path && s.connected && $("taskInput").value.trim() !== "");
}

function composedMessage(task) {
  if (attachments.length === 0) return task;
  return [task, "", translate("composer.attachedHeader"), ...attachments.map((p) => `- ${p}`)].join("\n");
}

async function send() {
  const task = $("taskInput").value.trim();
  if (!task) {
    setText("message", translate("composer.taskRequired"));
    return;
  }
  const message = composedMessage(task);
  const entry = { id: `u-${Date.now()}`, role: "user", mode, text: task, at: Date.now() };
  if (attachments.length) entry.attachments = [...attachments];
  append(entry);
  try {
    const answer = await invoke("start_agent_task", { message, mode });
    if (answer?.run?.run_id && !blank(answer.run.run_id)) runOwner.set(answer.run.run_id, answer.workspace_path ?? "");
    renderStatus(answer);
    $("taskInput").value = "";
    attachments = [];
    drawAttachments();
    updateSendButton();
  } catch (err) {
    setText("message", err);
  }
}

async function stop() {
  try {
    renderStatus(await invoke("cancel_run"));
  } catch (err) {
    setText("message", err);
  }
}

function onSendClick() {
  if (isActiveRun(currentSnapshot()?.run)) stop();
  else send();
}

// --- attachments --------------------------------------------------------------

export function addAttachment(path) {
  const p = normaliseAttachmentPath(path);
  if (!p) return;
  if (attachments.includes(p)) {
    drawAttachments();
    return;
  }
  if (attachments.length >= MAX_ATTACHMENTS) {
    setText("message", translate("composer.attachMax", { max: MAX_ATTACHMENTS }));
    return;
  }
  attachments.push(p);
  drawAttachments();
  setText("message", "");
}

function attachCurrent() {
  const open = openFilePath();
  if (open) return addAttachment(open);
  const selected = selectedEntryPath();
  if (selected && isListedFile(selected)) return addAttachment(selected);
  setText("message", translate("composer.attachNone"));
}

export function drawAttachments() {
  const box = $("composerAttachments");
  box.replaceChildren();
  for (const path of attachments) {
    const chip = el("span", "attachChip");
    const parts = path.split("/");
    chip.append(el("span", "attachName", parts[parts.length - 1] || path));
    chip.title = path;
    const remove = el("button", "attachRemove", "×");
    remove.type = "button";
    const label = translate("composer.attachRemove", { path });
    remove.title = label;
    remove.setAttribute("aria-label", label);
    remove.addEventListener("click", () => {
      attachments = attachments.filter((a) => a !== path);
      drawAttachments();
    });
    chip.append(remove);
    box.append(chip);
  }
  box.hidden = attachments.length === 0;
}

// --- clearing and rating ----------------------------------------------------------

async function clearChat() {
  if (chat.entries.length === 0) return;
  if (!(await confirmDialog(translate("chat.clearConfirm"), "confirm.clear", "confirm.cancel"))) return;
  chat.entries = [];
  chat.lastFinalRun = null;
  chat.awaitConsidered = null;
  chat.ratingTarget = null;
  chat.lastRated = null;
  chat.rating = false;
  persist();
  drawChat();
  invoke("clear_server_conversation").catch(() => {});
}

async function rate(signal) {
  const s = currentSnapshot();
  const runId = s?.run?.run_id;
  if (signal === "skip") {
    if (!blank(runId)) chat.lastRated = runId;
    chat.ratingTarget = null;
    drawChat();
    return;
  }
  if (chat.rating) return;
  if (blank(runId)) {
    setText("message", translate("candidate.noRun"));
    return;
  }
  const like = signal === "like";
  const run = s.run;
  const question = String(run.task_message || $("taskInput").value || "").trim();
  chat.rating = true;
  drawChat();
  setText("message", translate("candidate.sending"));
  try {
    let args;
    if (run.start_action === "ask_task") {
      const summary = String(run.result_summary ?? "").trim();
      if (!summary) {
        setText("message", translate("candidate.answerRequired"));
        return;
      }
      args = { purpose: translate(like ? "candidate.purposeAskLike" : "candidate.purposeAskDislike"), modelInput: question, expectedOutput: summary, episode: null, userSignal: signal };
    } else {
      let draft;
      try {
        draft = await invoke("draft_learning_episode");
      } catch (err) {
        setText("message", err);
        return;
      }
      const episode = { steps: draft?.steps, tree: draft?.tree, artifacts: draft?.artifacts, outcome: draft?.outcome ?? "" };
      args = { purpose: translate(like ? "candidate.purposeLike" : "candidate.purposeDislike"), modelInput: question, expectedOutput: "", episode, userSignal: signal };
    }
    const answer = await invoke("create_learning_candidate", args);
    chat.lastRated = runId;
    chat.ratingTarget = null;
    renderStatus(answer);
    setText("message", translate(like ? "candidate.savedLike" : "candidate.savedDislike"));
  } catch (err) {
    setText("message", err);
  } finally {
    chat.rating = false;
    drawChat();
  }
}

export function wireChat() {
  on("modePill", "click", () => applyMode(mode === "ask" ? "agent" : "ask"));
  on("btnComposerSend", "click", onSendClick);
  on("btnAttachFile", "click", attachCurrent);
  on("btnClearChat", "click", clearChat);
  const input = $("taskInput");
  input.addEventListener("input", updateSendButton);
  input.addEventListener("keydown", (ev) => {
    if (ev.key === "Enter" && (ev.ctrlKey || ev.metaKey)) {
      ev.preventDefault();
      if (!isActiveRun(currentSnapshot()?.run)) send();
    }
  });
}

export function redrawForLocale() {
  applyMode(mode);
  drawAttachments();
}
