import { test } from "node:test";
import assert from "node:assert/strict";
import { useBrowser, openPage, calls, emit, text, settle, screenshot, READY } from "./harness.js";

useBrowser();

const PROMPT = {
  promptId: "p1",
  commandId: "c1",
  runId: "R1",
  permission: "exec",
  commandType: "terminal.run",
  riskClass: "ask",
  reason: "password: hunter2",
  detail: "token=abc123 in env",
  commandText: "curl -H 'Authorization: Bearer eyJabc.def' https://x",
  cwd: "/w/password=open",
  paths: [" a.txt", "a.txt ", "b/password:zz", "b/password=zz", "c"],
};
const LIST = { ok: { noWorkspace: false, entries: [], stale: false } };
const shown = (page, id) => page.locator(`#${id}`).isVisible();

test("a permission prompt is shown masked, allowed once, and a second one denied", async () => {
  const { page, context, problems } = await openPage({ replies: { get_status: { ok: READY }, desktop_list: LIST, respond_permission: { ok: null } } });
  await emit(page, "permission_request", PROMPT);
  assert.ok(await shown(page, "permOverlay"));
  assert.equal(await text(page, "permRisk"), "Approval needed");
  assert.equal(await text(page, "permSummary"), "Run command: a.txt (+2)");
  assert.deepEqual(await page.$$eval("#permPathList .pathChip", (e) => e.map((x) => x.textContent)), ["a.txt", "b/password=***", "c"]);
  assert.equal(await text(page, "permCommandPreview"), "curl -H 'Authorization=*** ***' https://x");
  assert.equal(await text(page, "permCwd"), "/w/password=***");
  assert.equal(await text(page, "permDetail"), "token=*** in env");
  assert.equal(await text(page, "permReason"), "password: hunter2", "the reason is shown unmasked");
  assert.equal(await page.getAttribute("#permDetails", "open"), null);
  assert.ok(!(await shown(page, "permDangerWrap")));
  await page.click("#permDetails summary");
  await screenshot(page, "permission-prompt");
  await page.click("#btnPermAllow");
  await settle(page);
  assert.ok(!(await shown(page, "permOverlay")));
  assert.deepEqual((await calls(page, "respond_permission"))[0].args, { promptId: "p1", commandId: "c1", runId: "R1", decision: "allow_once" });

  await emit(page, "permission_request", { ...PROMPT, promptId: "p2", commandType: "", permission: "", paths: [], riskClass: null, commandText: null });
  assert.equal(await text(page, "permSummary"), "Action");
  assert.ok(!(await shown(page, "permCommandPreview")));
  await page.mouse.click(5, 5);
  await settle(page);
  assert.deepEqual((await calls(page, "respond_permission"))[1].args.decision, "deny");
  assert.equal((await calls(page, "respond_permission")).length, 2);
  assert.deepEqual(problems, []);
  await context.close();
});

test("a danger prompt needs the acknowledgement; a newer prompt replaces the one shown", async () => {
  const { page, context } = await openPage({ replies: { get_status: { ok: READY }, desktop_list: LIST, respond_permission: { err: "prompt expired" } } });
  await emit(page, "permission_request", { ...PROMPT, riskClass: "DANGER" });
  assert.equal(await text(page, "permRisk"), "High risk");
  assert.equal(await page.evaluate(() => document.activeElement.id), "btnPermDeny", "the dialog takes the focus");
  assert.equal(await text(page, "btnPermAllow"), "Allow once");
  assert.ok(await page.locator("#btnPermAllow").isDisabled());
  await page.check("#permDangerAck");
  assert.ok(await page.locator("#btnPermAllow").isEnabled());
  await page.uncheck("#permDangerAck");
  assert.ok(await page.locator("#btnPermAllow").isDisabled());

  await emit(page, "permission_request", { ...PROMPT, promptId: "p9", commandType: "git.push", riskClass: "ask" });
  assert.equal(await text(page, "permSummary"), "Git operation: a.txt (+2)");
  assert.ok(await page.locator("#btnPermAllow").isEnabled());
  await page.click("#btnPermAllow");
  await settle(page);
  const sent = await calls(page, "respond_permission");
  assert.deepEqual(sent.map((c) => c.args.promptId), ["p9"]);
  assert.equal(await text(page, "message"), "prompt expired");
  assert.ok(!(await shown(page, "permOverlay")));
  await context.close();
});

test("a batch shows its members and counts, and is approved", async () => {
  const { page, context } = await openPage({ replies: { get_status: { ok: READY }, desktop_list: LIST, respond_batch: { ok: null } } });
  await emit(page, "batch_approval_request", { run_id: "R1", batch_id: "b1", members: [
    { command_type: "file.write", target_paths: ["src/a.rs", "password=x"], command_text: "write secret=abc" },
    { command_type: "", command_text: "" },
  ] });
  assert.ok(await shown(page, "batchOverlay"));
  assert.equal(await text(page, "batchCount"), "2 operations, 2 paths");
  assert.deepEqual(await page.$$eval("#batchMembers li", (e) => e.map((x) => x.textContent)), ["file.write src/a.rs, password=x write secret=***", "—"]);
  await page.click("#btnBatchApprove");
  await settle(page);
  assert.deepEqual((await calls(page, "respond_batch"))[0].args, { decision: "approve" });
  assert.equal(await page.locator("#batchMembers li").count(), 0);
  await emit(page, "batch_approval_request", { members: "nope" });
  assert.equal(await text(page, "batchCount"), "0 operations, 0 paths");
  await page.click("#btnBatchReject");
  await settle(page);
  assert.deepEqual((await calls(page, "respond_batch"))[1].args, { decision: "reject" });
  await context.close();
});

test("malformed and oversized prompt payloads are shown without breaking the dialog", async () => {
  const { page, context, problems } = await openPage({ replies: { get_status: { ok: READY }, desktop_list: LIST, respond_permission: { ok: null } } });
  const huge = `${"sk-".repeat(100000)}${"a-".repeat(200000)}`;
  await emit(page, "permission_request", { promptId: "p1", commandId: "c1", runId: "", riskClass: 7, paths: [{ a: 1 }, null, "ok.txt", ["x"]], commandText: huge, detail: { deep: [[[]]] }, cwd: null });
  assert.equal(await text(page, "permSummary"), "Action: ok.txt");
  assert.equal(await text(page, "permRisk"), "Approval needed");
  assert.ok((await text(page, "permCommandPreview")).length > 100000);
  await page.click("#btnPermDeny");
  await settle(page);
  assert.deepEqual((await calls(page, "respond_permission"))[0].args, { promptId: "p1", commandId: "c1", runId: "", decision: "deny" });
  await emit(page, "batch_approval_request", null);
  assert.equal(await text(page, "batchCount"), "0 operations, 0 paths");
  assert.deepEqual(problems, []);
  await context.close();
});
