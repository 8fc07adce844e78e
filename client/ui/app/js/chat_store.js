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

// The workspace key of another stored chat that already holds lines of the
// run, or null. Used once per run the page has not seen start.
export function storedOwnerOf(runId, currentKey) {
  const current = storageKey(currentKey || null);
  try {
    const storage = window.localStorage;
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i);
      if (!key || !key.startsWith(PREFIX) || key === current) continue;
      const parsed = JSON.parse(storage.getItem(key) ?? "[]");
      if (Array.isArray(parsed) && parsed.some((e) => e && e.runId === runId)) {
        const path = key.slice(PREFIX.length);
        return path === "none" ? "" : path;
      }
    }
  } catch {
    // Unreadable storage: the run belongs to the chat shown.
  }
  return null;
}
