import { test } from "node:test";
import assert from "node:assert/strict";
import { useBrowser, openPage, reply, calls, text, settle, release, screenshot, READY } from "./harness.js";

useBrowser();

const listing = (entries, extra = {}) => ({ ok: { noWorkspace: false, entries, error: null, emptyFolder: entries.length === 0, notice: null, stale: false, ...extra } });
const ROOT = listing([{ path: "src", kind: "dir" }, { path: "empty", kind: "dir" }, { path: "Cargo.toml", kind: "file" }, { path: ".gitignore", kind: "file" }]);
const SRC = listing([{ path: "src/main.rs", kind: "file" }, { path: "src/lib.py", kind: "file" }]);
const read = (content, extra = {}) => ({ ok: { content, truncated: false, error: null, stale: false, ...extra } });
const rows = (page) => page.$$eval("#explorerTree [role=treeitem]", (els) => els.map((e) => e.textContent.replace("📎", "")));

async function start(extra = {}) {
  return openPage({ replies: { get_status: { ok: READY }, desktop_list: { byPath: { ".": ROOT, src: SRC, empty: listing([]) } }, ...extra } });
}

test("folders open and collapse, a file is edited and saved, a failed save shows its error", async () => {
  const { page, context, problems } = await start({ desktop_read: read("fn main() {\r\n}\r\n"), desktop_write: [{ ok: { error: "file changed on disk", stale: false } }, { ok: { error: null, stale: false } }] });
  assert.deepEqual(await rows(page), ["▸Dsrc", "▸Dempty", "{}Cargo.toml", "·.gitignore"]);
  assert.equal(await page.getAttribute("#explorerTree .badge-icon >> nth=3", "class"), "badge-icon ext-gitignore");
  await page.click("#explorerTree >> text=src");
  await settle(page);
  assert.deepEqual(await rows(page), ["▾Dsrc", "Rsmain.rs", "Pylib.py", "▸Dempty", "{}Cargo.toml", "·.gitignore"]);
  await page.click("#explorerTree >> text=empty");
  await settle(page);
  assert.equal(await page.locator(".treeEmpty").textContent(), "This folder is empty.");
  await page.click("#explorerTree >> text=src");
  assert.equal((await calls(page, "desktop_list")).filter((c) => c.args.path === "src").length, 1, "collapsing sends nothing");
  assert.ok(!(await rows(page)).some((r) => r.includes("main.rs")));
  await page.click("#explorerTree >> text=src");
  await settle(page);

  await page.click("#explorerTree >> text=main.rs");
  await settle(page);
  assert.equal(await page.inputValue("#codeView"), "fn main() {\n}\n");
  assert.equal(await text(page, "codeFilePath"), "src/main.rs");
  assert.ok(await page.locator("#btnSaveFile").isDisabled(), "CR LF content that is not edited is not unsaved");
  await page.click("#codeView");
  await page.keyboard.press("Control+End");
  await page.keyboard.type("x");
  assert.ok(await page.locator("#codeDirty").isVisible());
  await page.keyboard.press("Backspace");
  assert.ok(!(await page.locator("#codeDirty").isVisible()), "typing and deleting returns to clean");
  await page.keyboard.type("// note");
  await screenshot(page, "explorer-open-file");
  await page.keyboard.press("Control+s");
  await settle(page);
  assert.equal(await text(page, "codeMessage"), "file changed on disk");
  assert.ok(await page.locator("#codeDirty").isVisible(), "a refused save stays unsaved");
  await page.click("#btnSaveFile");
  await settle(page);
  const writes = await calls(page, "desktop_write");
  assert.deepEqual(writes[1].args, { path: "src/main.rs", content: "fn main() {\n}\n// note" });
  assert.equal(await text(page, "codeMessage"), "Saved");
  assert.ok(await page.locator("#btnSaveFile").isDisabled());
  assert.deepEqual(problems, []);
  await context.close();
});

test("opening another file with unsaved changes asks first; cancel keeps everything", async () => {
  const { page, context } = await start({ desktop_read: read("a = 1\n") });
  await page.click("#explorerTree >> text=Cargo.toml");
  await settle(page);
  await page.fill("#codeView", "a = 2\n");
  await page.click("#explorerTree >> text=.gitignore");
  assert.ok(await page.locator("#appConfirmOverlay").isVisible());
  assert.equal(await text(page, "appConfirmMessage"), "You have unsaved changes. Continue without saving?");
  assert.equal(await page.evaluate(() => document.activeElement.id), "btnAppConfirmOk");
  await page.keyboard.press("Escape");
  await settle(page);
  assert.ok(!(await page.locator("#appConfirmOverlay").isVisible()));
  assert.equal((await calls(page, "desktop_read")).length, 1);
  assert.equal(await page.inputValue("#codeView"), "a = 2\n");
  assert.equal(await page.locator(".treeRow.selected").textContent(), "{}Cargo.toml📎");
  await context.close();
});

test("text typed while a save is in flight is kept and stays unsaved", async () => {
  const { page, context } = await start({ desktop_read: read("one\n"), desktop_write: { hold: true } });
  await page.click("#explorerTree >> text=Cargo.toml");
  await settle(page);
  await page.fill("#codeView", "one\ntwo\n");
  await page.click("#btnSaveFile");
  await settle(page);
  assert.equal(await text(page, "codeMessage"), "Saving…");
  await page.fill("#codeView", "one\ntwo\nthree\n");
  await release(page, "desktop_write", { ok: { error: null, stale: false } });
  await settle(page);
  assert.equal(await page.inputValue("#codeView"), "one\ntwo\nthree\n");
  assert.ok(await page.locator("#codeDirty").isVisible());
  await page.fill("#codeView", "one\ntwo\n");
  assert.ok(!(await page.locator("#codeDirty").isVisible()), "the saved content is the new baseline");
  await context.close();
});

test("a truncated file opens read-only with a note and is never saved", async () => {
  const { page, context } = await start({ desktop_read: read("head of a big file", { truncated: true }) });
  await page.click("#explorerTree >> text=Cargo.toml");
  await settle(page);
  assert.equal(await page.inputValue("#codeView"), "head of a big file");
  assert.equal(await page.getAttribute("#codeView", "readonly"), "");
  assert.match(await text(page, "codeMessage"), /read-only/);
  await page.evaluate(() => {
    const v = document.getElementById("codeView");
    v.value = "changed";
    v.dispatchEvent(new Event("input"));
  });
  assert.ok(await page.locator("#btnSaveFile").isDisabled());
  await page.focus("#codeView");
  await page.keyboard.press("Control+s");
  await settle(page);
  assert.equal((await calls(page, "desktop_write")).length, 0);
  await context.close();
});

test("refreshes asked for during a read run once afterwards; stale and old answers are dropped", async () => {
  const { page, context } = await start({ desktop_read: { hold: true } });
  await page.click("#explorerTree >> text=Cargo.toml");
  await settle(page);
  const before = (await calls(page, "desktop_list")).length;
  await page.evaluate(async () => {
    const ex = await import("/js/explorer.js");
    ex.refreshExplorer();
    ex.refreshExplorer();
  });
  await release(page, "desktop_read", { ok: { content: "late", stale: true } });
  await settle(page);
  assert.equal((await calls(page, "desktop_list")).length, before + 1);
  assert.equal(await page.inputValue("#codeView"), "", "a stale read changes nothing");

  await reply(page, "desktop_list", { hold: true });
  await page.click("#btnExplorerRefresh");
  await page.evaluate(async () => (await import("/js/explorer.js")).resetExplorer());
  await release(page, "desktop_list", ROOT);
  await settle(page);
  assert.equal(await page.locator("#explorerTree [role=treeitem]").count(), 0, "an answer from before the reset is dropped");
  await reply(page, "desktop_list", { ok: { noWorkspace: true, entries: [], error: null, stale: false } });
  await page.click("#btnExplorerRefresh");
  await settle(page);
  assert.equal(await text(page, "explorerEmpty"), "No workspace selected.");
  await context.close();
});
