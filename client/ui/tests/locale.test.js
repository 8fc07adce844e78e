import { test } from "node:test";
import assert from "node:assert/strict";
import { useBrowser, openPage, snap, calls, text, settle, screenshot, READY } from "./harness.js";

useBrowser();

const LIST = { ok: { noWorkspace: false, entries: [{ path: "src/a.rs", kind: "file" }], stale: false } };

test("the language follows storage, then the webview's language, and switches live", async () => {
  const chosen = async (opts) => {
    const { page, context } = await openPage({ replies: { get_status: { ok: snap() } }, ...opts });
    const lang = await page.evaluate(() => document.documentElement.lang);
    await context.close();
    return lang;
  };
  assert.equal(await chosen({ locale: "tr-TR" }), "tr");
  assert.equal(await chosen({ locale: "de-DE" }), "en");
  assert.equal(await chosen({ locale: "tr-TR", storage: { "orvex.locale": "en" } }), "en");
  assert.equal(await chosen({ locale: "en-GB", storage: { "orvex.locale": "fr" } }), "en");

  const running = snap({ ...READY, run: { run_id: "R1", status: "running", activity_steps: [] } });
  const { page, context } = await openPage({ replies: { get_status: { ok: running }, desktop_list: LIST, start_agent_task: { err: "busy" } } });
  assert.equal(await text(page, "runChip"), "Waiting for model");
  await page.selectOption("#localeSelect", "tr");
  await settle(page);
  assert.equal(await page.evaluate(() => localStorage.getItem("orvex.locale")), "tr");
  assert.equal(await text(page, "runChip"), "Model yanıtı bekleniyor");
  assert.equal(await text(page, "connChip"), "bağlı");
  assert.equal(await text(page, "btnBrowseWorkspace"), "Klasör değiştir");
  assert.equal(await page.getAttribute("#taskInput", "placeholder"), "Yapılacak kodlama işini yazın…");
  assert.equal(await page.getAttribute("#btnComposerSend", "title"), "Durdur");
  await screenshot(page, "work-turkish");
  await context.close();
});

test("attachments: normalised, no duplicates, at most eight, sent with the header of the current language", async () => {
  const { page, context } = await openPage({ locale: "tr-TR", replies: { get_status: { ok: READY }, desktop_list: LIST, start_agent_task: { ok: READY } } });
  const add = (p) => page.evaluate(async (p) => (await import("/js/chat.js")).addAttachment(p), p);
  await add(".\\src\\main.rs");
  await add("src/main.rs");
  assert.deepEqual(await page.$$eval("#composerAttachments .attachChip", (e) => e.map((x) => x.title)), ["src/main.rs"]);
  await page.click("#explorerTree .treePin", { force: true });
  for (let i = 0; i < 6; i += 1) await add(`f${i}`);
  await add("ninth");
  assert.equal(await text(page, "message"), "En fazla 8 dosya eklenebilir");
  assert.equal(await page.locator("#composerAttachments .attachChip").count(), 8);
  await page.click("#composerAttachments .attachRemove >> nth=7");
  await page.fill("#taskInput", "bak");
  await page.click("#btnComposerSend");
  await settle(page);
  const sent = (await calls(page, "start_agent_task"))[0].args.message;
  assert.equal(sent, ["bak", "", "Ekli dosyalar:", "- src/main.rs", "- src/a.rs", "- f0", "- f1", "- f2", "- f3", "- f4"].join("\n"));
  assert.equal(await page.locator("#composerAttachments .attachChip").count(), 0);
  assert.ok(await page.locator("#composerAttachments").isHidden());
  await context.close();
});

test("the layout holds at the minimum size and in dark mode; every region is reachable by keyboard", async () => {
  const { page, context } = await openPage({ viewport: { width: 960, height: 640 }, colorScheme: "dark", replies: { get_status: { ok: READY }, desktop_list: LIST } });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
  assert.equal(overflow, false, "no horizontal scrolling at 960 pixels");
  await screenshot(page, "work-960-dark");
  const reached = new Set();
  for (let i = 0; i < 30; i += 1) {
    await page.keyboard.press("Tab");
    reached.add(await page.evaluate(() => document.activeElement?.id || document.activeElement?.className));
  }
  for (const id of ["localeSelect", "btnBrowseWorkspace", "btnAccountMenu", "btnExplorerRefresh", "taskInput", "modePill", "btnAttachFile", "treeOpen"]) {
    assert.ok(reached.has(id), `${id} is reachable by Tab`);
  }
  await context.close();
});

test("a change of language keeps the panel and the prompt button that are showing", async () => {
  const { page, context } = await openPage({ replies: { get_status: { ok: snap() } } });
  await page.click("#btnShowRegister");
  await page.selectOption("#localeSelect", "tr");
  await settle(page);
  assert.equal(await text(page, "accountTitle"), "Kayıt ol");
  assert.equal(await text(page, "accountHint"), "E-posta ve parola ile yeni hesap oluşturun.");
  await page.evaluate(() => window.__mock.emit("permission_request", { promptId: "p", commandId: "c", runId: "r", riskClass: "danger", paths: [] }));
  await page.selectOption("#localeSelect", "en");
  assert.equal(await text(page, "btnPermAllow"), "Allow once");
  await context.close();
});
