import { test } from "node:test";
import assert from "node:assert/strict";
import { useBrowser, openPage, snap, reply, calls, text, visible, settle, screenshot, READY } from "./harness.js";

useBrowser();

const SIGNED_OUT = snap({ last_email: "" });
const NEEDS_CODE = snap({ has_user_session: true, needs_email_verification: true, last_email: "new@example.com" });
const NO_FOLDER = snap({ has_user_session: true, last_email: "new@example.com" });
const FOLDER = snap({ has_user_session: true, last_email: "new@example.com", workspace_path: "/home/dev/proj" });
const LIST = { ok: { noWorkspace: false, entries: [{ path: "src", kind: "dir" }, { path: "README.md", kind: "file" }], error: null, emptyFolder: false, notice: null, stale: false } };

test("a fresh start is led through registration, the code and the folder to a connected client", async () => {
  const { page, context, problems } = await openPage({ replies: { get_status: { ok: SIGNED_OUT }, desktop_list: { ok: { noWorkspace: true, entries: [], stale: false } } } });
  assert.ok(await visible(page, "accountGate"));
  assert.ok(!(await visible(page, "workPanel")));
  assert.equal(await page.evaluate(() => document.activeElement.id), "email", "the gate takes the focus");
  assert.equal(await text(page, "accountTitle"), "Sign in");
  await screenshot(page, "gate-account");

  await page.click("#btnShowRegister");
  await page.fill("#registerEmail", "   ");
  await page.fill("#registerPassword", "pw1");
  await page.click("#btnRegister");
  assert.equal(await text(page, "gateMessage"), "Email and password required");
  await page.fill("#registerEmail", "new@example.com");
  await page.fill("#registerPasswordConfirm", "pw2");
  await page.click("#btnRegister");
  assert.equal(await text(page, "gateMessage"), "Passwords do not match");
  assert.equal(await page.inputValue("#registerPassword"), "pw1", "a refusal keeps the password fields");
  assert.equal((await calls(page, "register_account")).length, 0);

  await reply(page, "register_account", { ok: NEEDS_CODE });
  await page.fill("#registerPasswordConfirm", "pw1");
  await page.click("#btnRegister");
  await settle(page);
  assert.deepEqual((await calls(page, "register_account"))[0].args, { email: "new@example.com", password: "pw1" });
  assert.ok(await visible(page, "emailVerifyGate"));
  assert.ok(!(await visible(page, "accountGate")));
  assert.equal(await text(page, "emailVerifyAddress"), "new@example.com");
  assert.equal(await page.inputValue("#registerPassword"), "");
  assert.equal(await page.getAttribute("#accountRegisterPanel", "hidden"), null, "a registration that needs a code stays on the register panel");

  await page.fill("#emailVerifyCode", "   ");
  await page.click("#btnEmailVerifyConfirm");
  assert.equal(await text(page, "emailVerifyMessage"), "Enter the verification code");
  await reply(page, "confirm_email_verification_code", { err: "code expired" });
  await page.fill("#emailVerifyCode", " 123456 ");
  await page.click("#btnEmailVerifyConfirm");
  await settle(page);
  assert.equal(await text(page, "emailVerifyMessage"), "code expired");
  await reply(page, "confirm_email_verification_code", { ok: NO_FOLDER });
  await page.click("#btnEmailVerifyConfirm");
  await settle(page);
  assert.deepEqual((await calls(page, "confirm_email_verification_code")).map((c) => c.args.code), ["123456", "123456"]);
  assert.ok(await visible(page, "workspaceGate"));
  assert.equal(await page.inputValue("#emailVerifyCode"), "");

  // A cancelled folder dialog changes nothing.
  await reply(page, "pick_workspace_folder", { ok: null });
  await page.click("#btnPickWorkspaceGate");
  await settle(page);
  assert.equal((await calls(page, "set_workspace")).length, 0);

  await reply(page, "pick_workspace_folder", { ok: "/home/dev/proj/" });
  await reply(page, "set_workspace", { ok: FOLDER });
  await reply(page, "connect_ws", { ok: { ...FOLDER, phase: "connected", connected: true } });
  await reply(page, "desktop_list", LIST);
  await page.click("#btnPickWorkspaceGate");
  await settle(page);
  assert.deepEqual((await calls(page, "set_workspace"))[0].args, { path: "/home/dev/proj/" });
  assert.equal((await calls(page, "connect_ws")).length, 1);
  assert.ok(await visible(page, "workPanel"));
  assert.ok(!(await visible(page, "workspaceGate")));
  assert.equal(await text(page, "connChip"), "connected");
  assert.equal(await page.getAttribute("#connChip", "class"), "chip ok");
  assert.equal(await text(page, "explorerRoot"), "proj");
  assert.equal(await page.locator("#explorerTree [role=treeitem]").count(), 2);
  assert.deepEqual(problems, []);
  await context.close();
});

test("a saved account reads Unlock with the e-mail filled in; a failed sign-in clears the password", async () => {
  const { page, context } = await openPage({ replies: { get_status: { ok: snap({ has_vault_credential: true, last_email: "me@example.com" }) }, register_login_create: { err: "invalid credentials" } } });
  assert.equal(await text(page, "accountTitle"), "Unlock session");
  assert.equal(await text(page, "btnLoginCreate"), "Unlock session");
  assert.equal(await page.inputValue("#email"), "me@example.com");
  await page.fill("#password", "secret");
  await page.press("#password", "Enter");
  await settle(page);
  assert.equal(await text(page, "gateMessage"), "invalid credentials");
  assert.equal(await page.inputValue("#password"), "");
  assert.deepEqual((await calls(page, "register_login_create"))[0].args, { email: "me@example.com", password: "secret" });
  await context.close();
});

test("the automatic connect runs once at a time, never while connecting, and shows its failure", async () => {
  const waiting = snap({ has_user_session: true, workspace_path: "/w" });
  const { page, context } = await openPage({ replies: { get_status: { ok: snap({ ...waiting, phase: "connecting" }) }, desktop_list: LIST } });
  assert.equal((await calls(page, "connect_ws")).length, 0, "no connect while connecting");
  assert.equal(await text(page, "connChip"), "connecting…");

  await reply(page, "connect_ws", { hold: true });
  await page.evaluate(() => window.__mock.reply("get_status", { ok: null }));
  const go = (s) => page.evaluate(async (s) => (await import("/js/status.js")).autoConnect(s), s);
  go(waiting);
  go(waiting);
  await settle(page);
  assert.equal((await calls(page, "connect_ws")).length, 1);
  await reply(page, "get_status", { ok: { ...waiting, message: "runtime missing" } });
  await page.evaluate(() => window.__mock.release("connect_ws", { err: "runtime could not start" }));
  await settle(page);
  assert.equal(await text(page, "message"), "runtime missing", "the refresh replaces the error by the snapshot's message");
  assert.equal(await text(page, "connChip"), "waiting for connection");
  await context.close();
});

test("signing out while connected disconnects first and empties explorer and editor", async () => {
  const { page, context } = await openPage({ replies: { get_status: { ok: READY }, desktop_list: LIST, desktop_read: { ok: { content: "# hi", truncated: false, error: null, stale: false } }, disconnect_ws: { ok: READY }, clear_vault_credential: { ok: snap({ last_email: "dev@example.com" }) } } });
  await page.click("#explorerTree >> text=README.md");
  await settle(page);
  assert.equal(await page.inputValue("#codeView"), "# hi");
  await page.click("#btnAccountMenu");
  assert.ok(await visible(page, "accountMenuPanel"));
  await page.click("#accountMenuPanel .menuSection");
  assert.ok(await visible(page, "accountMenuPanel"), "a click inside the panel keeps it open");
  await page.click("#btnSignOut");
  await settle(page);
  const order = (await page.evaluate(() => window.__mock.calls.map((c) => c.cmd))).filter((c) => c === "disconnect_ws" || c === "clear_vault_credential");
  assert.deepEqual(order, ["disconnect_ws", "clear_vault_credential"]);
  assert.ok(await visible(page, "accountGate"));
  assert.equal(await page.locator("#explorerTree [role=treeitem]").count(), 0);
  assert.equal(await page.inputValue("#codeView"), "");
  assert.equal(await text(page, "codeFilePath"), "—");
  await context.close();
});
