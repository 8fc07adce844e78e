// The per-workspace chat history in local storage.

export const CHAT_CAP = 120;
const PREFIX = "orvex.chat.v1:";
const ROLES = new Set(["user", "assistant", "system"]);

export function storageKey(workspacePath) {
  return PREFIX + (workspacePath ? workspacePath : "none");
}

export function normaliseAttachmentPath(path) {
  let p = String(path ?? "").replace(/\\/g, "/");
  if (p.startsWith("./")) p = p.slice(2);
  return p.trim();
}

function cleanEntry(raw) {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
  if (!ROLES.has(raw.role) || typeof raw.text !== "string") return null;
  const entry = { ...raw };
  if (Array.isArray(raw.attachments)) {
    const kept = raw.attachments
      .filter((a) => typeof a === "string" && a.trim() !== "")
      .map(normaliseAttachmentPath);
    if (kept.length) entry.attachments = kept;
    else delete entry.attachments;
  } else {
    delete entry.attachments;
  }
  return entry;
}

export function loadChat(workspacePath) {
  try {
    const parsed = JSON.parse(window.localStorage.getItem(storageKey(workspacePath)) ?? "[]");
    if (!Array.isArray(parsed)) return [];
    return parsed.map(cleanEntry).filter(Boolean).slice(-CHAT_CAP);
  } catch {
    return [];
  }
}

export function saveChat(workspacePath, entries) {
  try {
    window.localStorage.setItem(storageKey(workspacePath), JSON.stringify(entries));
  } catch {
    // A full or unavailable storage never stops the chat.
  }
}
