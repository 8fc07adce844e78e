import { test } from "node:test";
import assert from "node:assert/strict";
import { useBrowser, openPage, snap, reply, calls, text, settle, screenshot, READY } from "./harness.js";

useBrowser();

const LIST = { ok: { noWorkspace: false, entries: [{ path: "src/main.rs", kind: "file" }], error: null, emptyFolder: false, notice: null, stale: false } };
const run = (over) => snap({ ...READY, run: { run_id: "R1", start_action: "agent_task", task_message: "fix the build", ...over } });
const entries = (page) => page.$$eval("#chatTranscript .bubble", (els) => els.map((e) => [e.className.replace("bubble ", ""), e.querySelector(".bubbleText").textContent]));

test("an agent task is sent, followed by polling to its final line, and rated", async () => {
  const { page, context, problems } = await openPage({ replies: { get_status: { ok: READY }, desktop_list: LIST } });
  const send = page.locator("#btnComposerSend");
  assert.ok(await send.isDisabled(), "no send without a task text");
  await page.fill("#taskInput", "  fix the build  ");
  assert.ok(await send.isEnabled());
  assert.equal(await send.getAttribute("title"), "Run");

  await reply(page, "start_agent_task", { ok: run({ status: "running", activity_steps: [{ sira: 1, ad: "adim file.read", durum: "sürüyor" }] }) });
  await send.click();
  await settle(page);
  assert.deepEqual((await calls(page, "start_agent_task"))[0].args, { message: "fix the build", mode: "agent" });
  assert.equal(await page.inputValue("#taskInput"), "");
  assert.equal(await text(page, "runChip"), "file.read · running");
  assert.equal(await send.textContent(), "■");
  assert.deepEqual(await entries(page), [["user", "fix the build"], ["system", "file.read · running"]]);

  await reply(page, "refresh_run", { ok: run({ status: "running", activity_steps: [{ sira: 1, ad: "adim file.read", durum: "oldu" }, { sira: 2, ad: "file.write", durum: "sürüyor" }], file_path: "src/main.rs" }) });
  await page.clock.runFor(2000);
  await settle(page);
  assert.equal((await calls(page, "refresh_run")).length, 1);
  assert.deepEqual(await entries(page), [["user", "fix the build"], ["system", "File read"], ["system", "file.write · running"], ["system", "wrote: src/main.rs"]], "a step that changes is updated in place");
  await screenshot(page, "chat-run");

  await reply(page, "refresh_run", { ok: run({ status: "completed", stop_reason: "final_text", result_summary: "Build fixed.", activity_steps: [{ sira: 1, ad: "adim file.read", durum: "oldu" }, { sira: 2, ad: "file.write", durum: "oldu" }], file_path: "src/main.rs" }) });
  await page.clock.runFor(2000);
  await settle(page);
  assert.equal(await text(page, "runChip"), "completed");
  const all = await entries(page);
  assert.deepEqual(all.at(-1), ["assistant", "Build fixed."]);
  await page.clock.runFor(6000);
  await settle(page);
  assert.equal((await calls(page, "refresh_run")).length, 2, "polling stops once the run is over");
  assert.equal(await page.locator(".ratingRow button").count(), 3);

  await reply(page, "draft_learning_episode", { ok: { steps: [1], tree: "t", artifacts: [], outcome: null } });
  await reply(page, "create_learning_candidate", { ok: run({ status: "completed", stop_reason: "final_text", result_summary: "Build fixed." }) });
  await page.click(".ratingRow button[data-signal=like]");
  await settle(page);
  const cand = (await calls(page, "create_learning_candidate"))[0].args;
  assert.deepEqual(cand, { purpose: "Coding task — user liked result", modelInput: "fix the build", expectedOutput: "", episode: { steps: [1], tree: "t", artifacts: [], outcome: "" }, userSignal: "like" });
  assert.equal(await text(page, "message"), "Liked — learning candidate created");
  assert.equal(await page.locator(".ratingRow").count(), 0, "a rated run offers no rating again");
  assert.deepEqual(problems, []);
  await context.close();
});

test("an active run turns the button into stop; Ctrl+Enter sends nothing then", async () => {
  const active = run({ status: "running" });
  const { page, context } = await openPage({ replies: { get_status: { ok: active }, desktop_list: LIST, cancel_run: { ok: run({ status: "cancelled" }) } } });
  await page.fill("#taskInput", "another task");
  await page.press("#taskInput", "Control+Enter");
  await settle(page);
  assert.equal((await calls(page, "start_agent_task")).length, 0);
  await page.click("#btnComposerSend");
  await settle(page);
  assert.equal((await calls(page, "cancel_run")).length, 1);
  assert.equal(await text(page, "runChip"), "Cancelled");
  assert.deepEqual((await entries(page)).at(-1), ["assistant", "Cancelled"]);
  assert.equal(await page.locator("#btnComposerSend").textContent(), "↑");
  await context.close();
});

test("Ctrl+Enter without a connection still sends and shows the client's refusal; the user line stays", async () => {
  const offline = snap({ ...READY, connected: false, phase: "error" });
  const { page, context } = await openPage({ replies: { get_status: { ok: offline }, connect_ws: { err: "service unreachable" }, desktop_list: LIST, start_agent_task: { err: "not connected" } } });
  await page.fill("#taskInput", "explain main");
  await page.press("#taskInput", "Control+Enter");
  await settle(page);
  assert.equal(await text(page, "message"), "not connected");
  assert.deepEqual(await entries(page), [["user", "explain main"]]);
  assert.equal(await page.inputValue("#taskInput"), "explain main");
  await context.close();
});

test("a run started in one folder never writes into another folder's chat", async () => {
  const a = run({ status: "running", activity_steps: [{ sira: 1, ad: "model", durum: "sürüyor" }] });
  const { page, context } = await openPage({ replies: { get_status: { ok: a }, desktop_list: LIST } });
  assert.equal((await entries(page)).length, 1);
  const inB = { ...a, workspace_path: "/home/dev/other", run: { ...a.run, status: "completed", stop_reason: "final_text", result_summary: "done in A", activity_steps: [{ sira: 1, ad: "model", durum: "oldu" }] } };
  await reply(page, "pick_workspace_folder", { ok: "/home/dev/other" });
  await reply(page, "disconnect_ws", { ok: { ...a, connected: false } });
  await reply(page, "set_workspace", { ok: inB });
  await page.click("#btnBrowseWorkspace");
  await settle(page);
  assert.equal(await page.locator("#chatTranscript .bubble").count(), 0, "B's chat stays empty");
  assert.equal(await page.locator(".ratingRow").count(), 0);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("orvex.chat.v1:/home/dev/proj")));
  assert.deepEqual(stored.map((e) => e.id), ["sys-R1-1"]);
  assert.equal(await page.evaluate(() => localStorage.getItem("orvex.chat.v1:/home/dev/other")), null);
  await context.close();
});

test("after a reload, a run whose lines are stored under another folder stays out of this folder's chat", async () => {
  const other = JSON.stringify([{ id: "sys-R1-1", role: "system", mode: "agent", text: "Waiting for model", at: 1, runId: "R1" }]);
  const finished = run({ status: "completed", stop_reason: "final_text", result_summary: "done in A" });
  const { page, context } = await openPage({ storage: { "orvex.chat.v1:/home/dev/a": other }, replies: { get_status: { ok: finished }, desktop_list: LIST } });
  assert.equal(await page.locator("#chatTranscript .bubble").count(), 0);
  assert.equal(await page.locator(".ratingRow").count(), 0);
  await context.close();
});

test("hostile texts from the service and from storage are shown as text", async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const stored = JSON.stringify([{ id: "u-1", role: "user", mode: "ask", text: evil, at: 1, attachments: [evil, "  ", 7] }, { role: "bogus", text: "x" }, "junk", { role: "system" }]);
  const done = run({ status: "failed", stop_reason: evil, result_summary: "", activity_steps: [{ sira: evil, ad: evil, durum: evil }] });
  const { page, context } = await openPage({ storage: { "orvex.chat.v1:/home/dev/proj": stored }, replies: { get_status: { ok: { ...done, message: evil } }, desktop_list: { ok: { noWorkspace: false, entries: [{ path: evil, kind: "file" }], stale: false } } } });
  assert.equal(await page.locator("img[src=x]").count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  const texts = await entries(page);
  assert.deepEqual(texts[0], ["user", evil]);
  assert.equal(texts.at(-1)[1], `Failed: ${evil}`);
  assert.equal(await text(page, "message"), evil);
  assert.equal(await page.locator("#explorerTree .treeName").textContent(), evil);
  assert.equal(await page.locator("#chatTranscript .attachChip").count(), 1, "blank and non-text attachments are dropped");
  await context.close();
});

test("the chat keeps its last 120 entries", async () => {
  const many = JSON.stringify(Array.from({ length: 119 }, (_, i) => ({ id: `u-${i}`, role: "user", mode: "agent", text: `t${i}`, at: i })));
  const r = run({ status: "running", activity_steps: [{ sira: 1, ad: "model", durum: "oldu" }, { sira: 2, ad: "file.read", durum: "oldu" }] });
  const { page, context } = await openPage({ storage: { "orvex.chat.v1:/home/dev/proj": many }, replies: { get_status: { ok: r }, desktop_list: LIST } });
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("orvex.chat.v1:/home/dev/proj")));
  assert.equal(stored.length, 120);
  assert.equal(stored[0].id, "u-1");
  assert.equal(stored.at(-1).id, "sys-R1-2");
  await context.close();
});

test("malformed snapshots and listings render without errors", async () => {
  const odd = { ...READY, run: { run_id: "R7", status: 42, activity_steps: [null, { sira: 1 }, "x"], file_label: null } };
  const { page, context, problems } = await openPage({ replies: { get_status: { ok: odd }, desktop_list: { ok: { entries: [null, 5, { path: "ok.md", kind: "file" }, { kind: "dir" }], stale: false } } } });
  assert.equal(await text(page, "runChip"), "no task");
  assert.deepEqual(await page.$$eval("#explorerTree .treeName", (e) => e.map((x) => x.textContent)), ["ok.md"]);
  await page.evaluate(async () => (await import("/js/status.js")).renderStatus({ ...window.__lastOdd, run: null, workspace_path: "/w" }));
  assert.deepEqual(problems, []);
  await context.close();
});
