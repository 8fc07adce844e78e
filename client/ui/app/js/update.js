// The update offer: banner or gate panel, put off for the session, install.
import { updater, processPlugin, errorText } from "./bridge.js";
import { $, setText, show, on } from "./dom.js";
import { translate } from "./i18n.js";

const DISMISSED_KEY = "orvex.update.dismissed";
export const CHECK_EVERY_MS = 21_600_000;
const MB = 1024 * 1024;

let offer = null;
let installing = false;

const PLACES = {
  banner: { box: "updateBanner", title: "updateTitle", notes: "updateNotes", progress: "updateProgress", install: "btnUpdateInstall", message: "message" },
  gate: { box: "accountUpdatePanel", title: "accountUpdateTitle", notes: "accountUpdateNotes", progress: "accountUpdateProgress", install: "btnAccountUpdateInstall", message: "gateMessage" },
};

function dismissed() {
  try {
    return window.sessionStorage.getItem(DISMISSED_KEY);
  } catch {
    return null;
  }
}

function resetProgress() {
  for (const place of Object.values(PLACES)) {
    setText(place.progress, "");
    show(place.progress, false);
    $(place.install).disabled = false;
  }
}

function hide() {
  show("updateBanner", false);
  show("accountUpdatePanel", false);
  // A running install keeps its progress line and its disabled buttons.
  if (!installing) resetProgress();
}

function place() {
  const gate = !$("accountGate").hidden;
  show("accountUpdatePanel", gate);
  show("updateBanner", !gate);
}

function showOffer() {
  const title = translate("update.newVersion", { version: offer.version });
  const notes = String(offer.body ?? "").trim();
  for (const p of Object.values(PLACES)) {
    setText(p.title, title);
    setText(p.notes, notes);
    $(p.notes).title = notes;
  }
  if (!installing) resetProgress();
  place();
}

export function redoDisplay() {
  if (!offer || offer.version === dismissed()) hide();
  else showOffer();
}

export async function checkForUpdate() {
  let found;
  try {
    found = await updater().check();
  } catch {
    return;
  }
  offer = found ?? null;
  redoDisplay();
}

function putOff() {
  if (offer) {
    try {
      window.sessionStorage.setItem(DISMISSED_KEY, String(offer.version));
    } catch {
      // Without storage the offer is only hidden until the next check.
    }
  }
  hide();
}

const round = (x) => Math.floor(x + 0.5);

async function install(where) {
  if (!offer || installing) return;
  const target = offer;
  const p = PLACES[where];
  installing = true;
  for (const q of Object.values(PLACES)) $(q.install).disabled = true;
  const line = (key, values) => {
    setText(p.progress, translate(key, values));
    show(p.progress, true);
  };
  line("update.downloading");
  let downloaded = 0;
  let total = null;
  try {
    await target.downloadAndInstall((ev) => {
      if (ev?.event === "Started") {
        const len = Number(ev.data?.contentLength);
        total = Number.isFinite(len) && len > 0 ? len : null;
        if (total) line("update.downloadingSized", { mb: round(total / MB) });
        else line("update.downloading");
      } else if (ev?.event === "Progress") {
        downloaded += Number(ev.data?.chunkLength) || 0;
        if (total) line("update.downloadingPct", { pct: Math.min(100, round((downloaded / total) * 100)) });
        else line("update.downloadingMb", { mb: round(downloaded / MB) });
      } else if (ev?.event === "Finished") {
        line("update.installing");
      }
    });
    line("update.relaunching");
    await processPlugin().relaunch();
  } catch (err) {
    setText(p.progress, "");
    show(p.progress, false);
    for (const q of Object.values(PLACES)) $(q.install).disabled = false;
    setText(p.message, translate("update.failed", { error: errorText(err) }));
  } finally {
    installing = false;
  }
}

export function wireUpdate() {
  on("btnUpdateInstall", "click", () => install("banner"));
  on("btnAccountUpdateInstall", "click", () => install("gate"));
  on("btnUpdateLater", "click", putOff);
  on("btnAccountUpdateLater", "click", putOff);
  document.addEventListener("orvex-account-gate", redoDisplay);
}

export function startUpdateChecks() {
  checkForUpdate();
  setInterval(checkForUpdate, CHECK_EVERY_MS);
}
