// Account, e-mail and workspace gates; change of folder and sign-out.
import { invoke } from "./bridge.js";
import { $, setText, show, on } from "./dom.js";
import { translate } from "./i18n.js";
import { renderStatus, autoConnect, currentSnapshot } from "./status.js";
import { refreshExplorer, resetExplorer, setRootLabel } from "./explorer.js";

function registerShown() { return !$("accountRegisterPanel").hidden; }

// The keys go into the markup too, so a change of language keeps them.
function setKeyed(id, key) {
  $(id).dataset.i18n = key;
  setText(id, translate(key));
}

function setAccountTexts(titleKey, hintKey) {
  setKeyed("accountTitle", titleKey);
  setKeyed("accountHint", hintKey);
  if (titleKey !== "account.register") setKeyed("btnLoginCreate", titleKey);
}

// Called by every render with the gate flags of the snapshot.
export function renderGateFields(s, { S, V }) {
  setText("emailVerifyAddress", V ? s.last_email ?? "" : "");
  if (!S) {
    const email = $("email");
    if (!email.value && s.last_email) email.value = s.last_email;
  }
  if (!registerShown()) {
    const unlock = !!s.has_vault_credential || !!s.last_email;
    setAccountTexts(unlock ? "account.unlock" : "account.signIn", unlock ? "account.unlockHint" : "account.signInHint");
  }
}

function showLogin() {
  show("accountLoginPanel", true);
  show("accountRegisterPanel", false);
  setAccountTexts("account.signIn", "account.signInHint");
  setText("gateMessage", "");
  $("registerPassword").value = "";
  $("registerPasswordConfirm").value = "";
}

function showRegister() {
  show("accountRegisterPanel", true);
  show("accountLoginPanel", false);
  setAccountTexts("account.register", "account.registerHint");
  setText("gateMessage", "");
  const email = $("email").value.trim();
  if (email && !$("registerEmail").value) $("registerEmail").value = email;
  $("password").value = "";
}

async function afterAnswer(answer) {
  renderStatus(answer);
  await autoConnect(answer);
  await refreshExplorer();
}

async function signIn() {
  const email = $("email").value;
  const password = $("password").value;
  try {
    await afterAnswer(await invoke("register_login_create", { email, password }));
  } catch (err) {
    setText("gateMessage", err);
  } finally {
    $("password").value = "";
  }
}

async function register() {
  const email = $("registerEmail").value;
  const password = $("registerPassword").value;
  if (!email.trim() || !password) {
    setText("gateMessage", translate("account.emailPasswordRequired"));
    return;
  }
  if ($("registerPasswordConfirm").value !== password) {
    setText("gateMessage", translate("account.passwordMismatch"));
    return;
  }
  try {
    const answer = await invoke("register_account", { email, password });
    if (!answer?.needs_email_verification) showLogin();
    await afterAnswer(answer);
  } catch (err) {
    setText("gateMessage", err);
  } finally {
    $("registerPassword").value = "";
    $("registerPasswordConfirm").value = "";
  }
}

async function confirmCode() {
  const code = $("emailVerifyCode").value.trim();
  if (!code) {
    setText("emailVerifyMessage", translate("emailVerify.codeRequired"));
    return;
  }
  try {
    const answer = await invoke("confirm_email_verification_code", { code });
    $("emailVerifyCode").value = "";
    setText("emailVerifyMessage", "");
    await afterAnswer(answer);
  } catch (err) {
    setText("emailVerifyMessage", err);
  }
}

async function resendCode() {
  try {
    const answer = await invoke("request_email_verification_code");
    setText("emailVerifyMessage", translate("emailVerify.sent"));
    renderStatus(answer);
  } catch (err) {
    setText("emailVerifyMessage", err);
  }
}

function showWorkspaceError(err) {
  setText("message", err);
  setText("workspaceGateMessage", err);
}

export async function chooseWorkspace() {
  let path;
  try {
    path = await invoke("pick_workspace_folder");
  } catch (err) {
    showWorkspaceError(err);
    return;
  }
  if (path == null || path === "") return;
  await setWorkspace(String(path));
}

async function setWorkspace(path) {
  resetExplorer();
  $("workspaceInput").value = path;
  setRootLabel(path);
  try {
    if (currentSnapshot()?.connected) renderStatus(await invoke("disconnect_ws"));
    const answer = await invoke("set_workspace", { path });
    renderStatus(answer);
    await autoConnect(answer);
    await refreshExplorer();
  } catch (err) {
    showWorkspaceError(err);
    await refreshExplorer();
  }
}

export function closeAccountMenu() {
  show("accountMenuPanel", false);
  $("btnAccountMenu").setAttribute("aria-expanded", "false");
}

async function signOut() {
  closeAccountMenu();
  try {
    if (currentSnapshot()?.connected) await invoke("disconnect_ws");
    renderStatus(await invoke("clear_vault_credential"));
    resetExplorer();
  } catch (err) {
    setText("message", err);
  }
}

function submitOn(formId, action) {
  on(formId, "submit", (ev) => {
    ev.preventDefault();
    action();
  });
}

export function wireGates() {
  on("btnShowLogin", "click", showLogin);
  on("btnShowRegister", "click", showRegister);
  submitOn("accountLoginPanel", signIn);
  submitOn("accountRegisterPanel", register);
  submitOn("emailVerifyForm", confirmCode);
  on("btnEmailVerifyResend", "click", resendCode);
  on("btnPickWorkspaceGate", "click", chooseWorkspace);
  on("btnBrowseWorkspace", "click", chooseWorkspace);
  on("btnSignOut", "click", signOut);
  on("btnAccountMenu", "click", (ev) => {
    ev.stopPropagation();
    const panel = $("accountMenuPanel");
    panel.hidden = !panel.hidden;
    $("btnAccountMenu").setAttribute("aria-expanded", String(!panel.hidden));
  });
  on("accountMenuPanel", "click", (ev) => ev.stopPropagation());
  document.addEventListener("click", () => {
    if (!$("accountMenuPanel").hidden) closeAccountMenu();
  });
  document.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape" && !$("accountMenuPanel").hidden) closeAccountMenu();
  });
}
