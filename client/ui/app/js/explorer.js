// Workspace explorer (folder by folder) and the one-file editor.
import { invoke } from "./bridge.js";
import { $, el, setText, show } from "./dom.js";
import { translate } from "./i18n.js";
import { confirmDialog, normaliseLineEnds } from "./status.js";
import { addAttachment } from "./chat.js";

const ROOT = ".";
const listings = new Map();
let browseGeneration = 0;
let busy = false;
let reloadWanted = false;
let selectedPath = null;
const editor = { path: null, baseline: "", readOnlyNote: false };

export function openFilePath() { return editor.path; }
export function selectedEntryPath() { return selectedPath; }

export function isListedFile(path) {
  for (const entries of listings.values()) {
    if (entries.some((e) => e.path === path && e.kind === "file")) return true;
  }
  return false;
}

export function entryName(path) {
  const parts = String(path).split(/[/\\]/);
  const last = parts[parts.length - 1];
  return last === "" ? String(path) : last;
}

const GLYPHS = [
  [".py", "Py"], [".rs", "Rs"], [".tsx", "TS"], [".ts", "TS"], [".js", "JS"], [".md", "i"],
  [".toml", "{}"], [".json", "{}"],
];
const EXT_CLASSES = new Set(["py", "rs", "ts", "tsx", "js", "md", "toml", "json", "yml", "yaml", "html", "css", "lock"]);

export function iconOf(entry) {
  if (entry.kind === "dir") return ["D", "folder"];
  const name = entryName(entry.path).toLowerCase();
  const glyph = GLYPHS.find(([end]) => name.endsWith(end))?.[1] ?? "·";
  if (name === ".gitignore") return [glyph, "ext-gitignore"];
  const dot = name.lastIndexOf(".");
  const ext = dot >= 0 ? name.slice(dot + 1) : "";
  return [glyph, EXT_CLASSES.has(ext) ? `ext-${ext}` : "ext-file"];
}

function setButtonsEnabled(enabled) {
  for (const b of $("explorer").querySelectorAll("button")) b.disabled = !enabled;
  updateUnsaved();
}

// Runs one browse command; its answer is applied only for the same
// generation and when the client does not mark it stale.
async function browse(cmd, args, apply) {
  const generation = browseGeneration;
  busy = true;
  setButtonsEnabled(false);
  let answer;
  try {
    answer = await invoke(cmd, args);
  } finally {
    busy = false;
    setButtonsEnabled(true);
  }
  if (generation === browseGeneration && answer && !answer.stale) apply(answer);
  if (reloadWanted) {
    reloadWanted = false;
    await refreshExplorer();
  }
}

async function quietly(promise) {
  try {
    await promise;
  } catch {
    // Outright failures leave the pane as it is.
  }
}

export async function refreshExplorer() {
  if (busy) {
    reloadWanted = true;
    return;
  }
  await quietly(listFolder(ROOT, true));
}

async function listFolder(path, force = false) {
  if (busy) return;
  if (!force && path !== ROOT && listings.has(path)) {
    listings.delete(path);
    drawTree();
    return;
  }
  await browse("desktop_list", { path }, (answer) => {
    if (answer.noWorkspace) {
      setText("explorerEmpty", answer.error || translate("explorer.noWorkspace"));
      show("explorerRoot", false);
      listings.clear();
    } else if (answer.error) {
      setText("explorerEmpty", answer.error);
      return;
    } else {
      setText("explorerEmpty", answer.emptyFolder && path === ROOT ? answer.notice ?? "" : "");
      const entries = Array.isArray(answer.entries) ? answer.entries : [];
      listings.set(path, entries.filter((e) => e && typeof e.path === "string"));
    }
    drawTree();
  });
}

function rowFor(entry, depth, pinLabel) {
  const row = el("div", "treeRow");
  const dir = entry.kind === "dir";
  const expanded = dir && listings.has(entry.path);
  row.setAttribute("role", "treeitem");
  if (dir) row.setAttribute("aria-expanded", String(expanded));
  row.style.paddingLeft = `${0.35 + 0.85 * depth}rem`;
  if (entry.path === selectedPath || entry.path === editor.path) {
    row.classList.add("selected");
    row.setAttribute("aria-selected", "true");
  }
  const open = el("button", "treeOpen");
  open.type = "button";
  open.disabled = busy;
  open.append(el("span", "chevron", dir ? (expanded ? "▾" : "▸") : ""));
  const [glyph, colour] = iconOf(entry);
  open.append(el("span", `badge-icon ${colour}`, glyph));
  open.append(el("span", "treeName", entryName(entry.path)));
  open.title = entry.path;
  rowEntries.set(open, entry);
  row.append(open);
  if (!dir) {
    const pin = el("button", "treePin", "📎");
    pin.type = "button";
    pin.disabled = busy;
    pin.title = pinLabel;
    pin.setAttribute("aria-label", pinLabel);
    rowEntries.set(pin, entry);
    row.append(pin);
  }
  return row;
}

// One click handler for the whole tree; each button maps to its entry.
let rowEntries = new WeakMap();

function onTreeClick(ev) {
  const button = ev.target.closest("button");
  const entry = button && rowEntries.get(button);
  if (!entry || button.disabled) return;
  if (button.classList.contains("treePin")) addAttachment(entry.path);
  else if (entry.kind === "dir") onFolderClick(entry.path);
  else openFile(entry.path);
}

function drawLevel(out, path, depth, pinLabel) {
  const entries = listings.get(path);
  if (!entries) return;
  if (entries.length === 0 && path !== ROOT) {
    const note = el("div", "treeEmpty", translate("explorer.emptyFolder"));
    note.style.paddingLeft = `${1.2 + 0.85 * depth}rem`;
    out.append(note);
    return;
  }
  for (const entry of entries) {
    out.append(rowFor(entry, depth, pinLabel));
    if (entry.kind === "dir" && listings.has(entry.path)) drawLevel(out, entry.path, depth + 1, pinLabel);
  }
}

export function drawTree() {
  const frag = document.createDocumentFragment();
  rowEntries = new WeakMap();
  drawLevel(frag, ROOT, 0, translate("composer.treeAttach"));
  $("explorerTree").replaceChildren(frag);
}

function onFolderClick(path) {
  if (busy) return;
  selectedPath = path;
  quietly(listFolder(path));
}

// --- editor ----------------------------------------------------------------

function isUnsaved() {
  return editor.path !== null && normaliseLineEnds($("codeView").value) !== editor.baseline;
}

export function updateUnsaved() {
  const unsaved = isUnsaved();
  show("codeDirty", unsaved);
  $("btnSaveFile").disabled = !(unsaved && !busy && editor.path !== null && !editor.readOnlyNote);
}

export function closeEditor() {
  editor.path = null;
  editor.baseline = "";
  editor.readOnlyNote = false;
  const view = $("codeView");
  view.value = "";
  view.readOnly = true;
  view.classList.add("muted");
  setText("codeFilePath", "—");
  setText("codeMessage", "");
  updateUnsaved();
}

async function openFile(path) {
  if (busy) return;
  if (isUnsaved() && !(await confirmDialog(translate("code.discardConfirm"), "confirm.continue", "confirm.cancel"))) return;
  if (busy) return;
  selectedPath = path;
  drawTree();
  await quietly(browse("desktop_read", { path }, (answer) => {
    if (answer.error) {
      closeEditor();
      setText("codeMessage", answer.error);
      return;
    }
    const content = normaliseLineEnds(answer.content ?? "");
    const truncated = answer.truncated === true;
    editor.path = path;
    editor.baseline = content;
    editor.readOnlyNote = truncated;
    const view = $("codeView");
    view.value = content;
    view.readOnly = truncated;
    view.classList.toggle("muted", truncated);
    setText("codeFilePath", path);
    // A partial file must never be written back over the whole one.
    setText("codeMessage", truncated ? translate("code.truncated") : "");
    updateUnsaved();
    drawTree();
  }));
}

async function saveFile() {
  if (editor.path === null || editor.readOnlyNote || !isUnsaved() || busy) return;
  const path = editor.path;
  const content = normaliseLineEnds($("codeView").value);
  setText("codeMessage", translate("code.saving"));
  await quietly(browse("desktop_write", { path, content }, (answer) => {
    if (answer.error) {
      setText("codeMessage", answer.error);
      return;
    }
    if (editor.path !== path) return;
    editor.baseline = content;
    // Text typed while the save was in flight stays; only an unchanged
    // editor takes the saved form.
    const view = $("codeView");
    if (normaliseLineEnds(view.value) === content) view.value = content;
    updateUnsaved();
    setText("codeMessage", translate("code.saved"));
  }));
}

export function resetExplorer() {
  browseGeneration += 1;
  listings.clear();
  selectedPath = null;
  $("explorerTree").replaceChildren();
  closeEditor();
}

export function setRootLabel(path) {
  const trimmed = String(path).replace(/[/\\]+$/, "");
  const label = $("explorerRoot");
  label.textContent = entryName(trimmed) || String(path);
  label.title = String(path);
  label.hidden = false;
}

export function wireExplorer() {
  closeEditor();
  $("btnExplorerRefresh").addEventListener("click", () => refreshExplorer());
  $("explorerTree").addEventListener("click", onTreeClick);
  $("btnSaveFile").addEventListener("click", () => saveFile());
  const view = $("codeView");
  view.addEventListener("input", updateUnsaved);
  view.addEventListener("keydown", (ev) => {
    if ((ev.ctrlKey || ev.metaKey) && (ev.key === "s" || ev.key === "S")) {
      ev.preventDefault();
      saveFile();
    }
  });
}
