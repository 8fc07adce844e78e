// Language choice, lookup with fallbacks, and the texts of activity steps.
import { TEXTS } from "./texts.js";

const LOCALE_KEY = "orvex.locale";
const ATTRS = [
  ["data-i18n", (el, text) => { el.textContent = text; }],
  // Only static table keys reach this attribute, never data from outside.
  ["data-i18n-html", (el, text) => { el.innerHTML = text; }],
  ["data-i18n-placeholder", (el, text) => { el.setAttribute("placeholder", text); }],
  ["data-i18n-title", (el, text) => { el.setAttribute("title", text); }],
  ["data-i18n-aria-label", (el, text) => { el.setAttribute("aria-label", text); }],
];

let current = "en";

export function locale() { return current; }

export function translate(key, values = {}) {
  const own = TEXTS[current];
  let text = own && Object.hasOwn(own, key) ? own[key] : Object.hasOwn(TEXTS.en, key) ? TEXTS.en[key] : key;
  for (const [name, value] of Object.entries(values)) {
    text = text.split(`{${name}}`).join(String(value));
  }
  return text;
}

export function applyTranslations(root = document) {
  for (const [attr, fill] of ATTRS) {
    for (const el of root.querySelectorAll(`[${attr}]`)) {
      const key = el.getAttribute(attr);
      if (key) fill(el, translate(key));
    }
  }
}

function storedLocale() {
  try {
    const value = window.localStorage.getItem(LOCALE_KEY);
    return value === "en" || value === "tr" ? value : null;
  } catch {
    return null;
  }
}

export function chooseLocale(preferred = navigator.language) {
  const stored = storedLocale();
  if (stored) return stored;
  return String(preferred || "").toLowerCase().startsWith("tr") ? "tr" : "en";
}

export function initLocale(preferred) {
  current = chooseLocale(preferred);
  document.documentElement.lang = current;
  applyTranslations();
}

export function setLocale(next) {
  if (next !== "en" && next !== "tr") return;
  current = next;
  try {
    window.localStorage.setItem(LOCALE_KEY, next);
  } catch {
    // The language still changes for this page.
  }
  document.documentElement.lang = next;
  applyTranslations();
  document.dispatchEvent(new CustomEvent("orvex-locale", { detail: { locale: next } }));
}

const STEP_PAIRS = {
  "file.read": "fileRead",
  "file.write": "fileWrite",
  "file.patch": "filePatch",
  "file.delete": "fileDelete",
  "directory.list": "dirList",
  "terminal.run": "terminal",
  "process.start": "processStart",
  "process.stop": "processStop",
  "git.status": "gitStatus",
  "git.diff": "gitDiff",
  "git.commit": "gitCommit",
  "code.search": "codeSearch",
  "inceleme": "review",
};

const RUNNING = "sürüyor";

function stepKind(ad) {
  const words = String(ad ?? "").trim().split(/\s+/).filter(Boolean);
  return (words.length ? words[words.length - 1] : String(ad ?? "")).toLowerCase();
}

export function stepText(step) {
  const ad = String(step?.ad ?? "");
  const kind = stepKind(ad);
  if (step?.durum === RUNNING) {
    if (kind === "model") return translate("activity.model.running");
    if (kind === "await_client") return translate("activity.awaitClient.running");
    if (kind === "cancel") return translate("activity.cancel.running");
    return translate("activity.generic.running", { ad: kind });
  }
  const ok = step?.durum === "oldu";
  if (kind === "model") return ok ? translate("activity.model.ok") : translate("activity.generic.fail", { ad: kind });
  const pair = Object.hasOwn(STEP_PAIRS, kind) ? STEP_PAIRS[kind] : kind.startsWith("git.") ? "git" : null;
  if (pair) return translate(`activity.${pair}.${ok ? "ok" : "fail"}`);
  return translate(ok ? "activity.generic.ok" : "activity.generic.fail", { ad });
}

const LIVE = new Set(["queued", "running", "awaiting_client"]);

export function runActivityText(run) {
  if (!run) return null;
  if (run.cancel_requested && LIVE.has(run.status)) return translate("status.cancelling");
  if (run.status === "awaiting_client") return translate("status.awaitingClient");
  const steps = Array.isArray(run.activity_steps) ? run.activity_steps : [];
  for (let i = steps.length - 1; i >= 0; i -= 1) {
    if (steps[i]?.durum === RUNNING) return stepText(steps[i]);
  }
  if (run.status === "running" || run.status === "queued") return translate("status.model");
  return null;
}
