// Start-up: language, wiring, event subscriptions, first render and connect.
import { $ } from "./dom.js";
import { initLocale, setLocale, locale } from "./i18n.js";
import { renderStatus, refreshStatus, autoConnect, currentSnapshot, wireConfirmDialog } from "./status.js";
import { wireGates } from "./gates.js";
import { wireExplorer, refreshExplorer, drawTree } from "./explorer.js";
import { wireChat, applyMode, storedMode, drawAttachments, drawChat, updateSendButton, redrawForLocale } from "./chat.js";
import { wirePrompts } from "./prompts.js";
import { wireUpdate, redoDisplay, startUpdateChecks } from "./update.js";
import { setText } from "./dom.js";

function onLocale() {
  $("localeSelect").value = locale();
  redrawForLocale();
  const s = currentSnapshot();
  if (s) renderStatus(s);
  else {
    updateSendButton();
    drawChat();
  }
  drawTree();
  redoDisplay();
}

async function start() {
  initLocale();
  const select = $("localeSelect");
  select.value = locale();
  select.addEventListener("change", () => setLocale(select.value === "tr" ? "tr" : "en"));

  wireExplorer();
  wireConfirmDialog();
  wireGates();
  wireChat();
  wireUpdate();
  applyMode(storedMode());
  await wirePrompts();

  document.addEventListener("orvex-locale", onLocale);

  drawAttachments();
  try {
    await refreshStatus();
  } catch (err) {
    setText("gateMessage", err);
  }
  await autoConnect(currentSnapshot());
  await refreshExplorer();
  startUpdateChecks();
}

start();
