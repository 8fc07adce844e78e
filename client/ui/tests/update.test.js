import { test } from "node:test";
import assert from "node:assert/strict";
import { useBrowser, openPage, snap, text, settle, READY } from "./harness.js";

useBrowser();

const LIST = { ok: { noWorkspace: false, entries: [], stale: false } };
const OFFER = { version: "0.2.0", currentVersion: "0.1.16", body: "  Faster start  ", date: "2026-03-01" };
const step = (page, ev) => page.evaluate((ev) => window.__mock.stepInstall(ev), ev);

test("the offer moves from the gate panel to the banner; an install keeps its progress through renders", async () => {
  const { page, context } = await openPage({ update: OFFER, replies: { get_status: { ok: snap() }, register_login_create: { ok: READY }, desktop_list: LIST } });
  assert.ok(await page.locator("#accountUpdatePanel").isVisible());
  assert.equal(await text(page, "accountUpdateTitle"), "New version: 0.2.0");
  assert.equal(await text(page, "accountUpdateNotes"), "Faster start");
  await page.fill("#email", "a@b.c");
  await page.fill("#password", "pw");
  await page.click("#btnLoginCreate");
  await settle(page);
  assert.ok(await page.locator("#updateBanner").isVisible());
  assert.ok(!(await page.locator("#accountUpdatePanel").isVisible()));

  await page.click("#btnUpdateInstall");
  await step(page, { event: "Started", data: { contentLength: 5242880 } });
  assert.equal(await text(page, "updateProgress"), "Downloading… 0 / 5 MB");
  await step(page, { event: "Progress", data: { chunkLength: 3000000 } });
  assert.equal(await text(page, "updateProgress"), "Downloading… 57%");
  // A render during the install leaves its progress and its buttons alone.
  await page.evaluate(async (s) => (await import("/js/status.js")).renderStatus(s), READY);
  assert.ok(await page.locator("#updateProgress").isVisible());
  assert.equal(await text(page, "updateProgress"), "Downloading… 57%");
  assert.ok(await page.locator("#btnUpdateInstall").isDisabled());
  await page.click("#btnUpdateInstall", { force: true });
  await step(page, { event: "Progress", data: { chunkLength: 9000000 } });
  assert.equal(await text(page, "updateProgress"), "Downloading… 100%");
  await page.evaluate(() => { window.__mock.installError = "signature mismatch"; window.__mock.finishInstall(); });
  await settle(page);
  assert.equal(await text(page, "message"), "Update failed: signature mismatch");
  assert.ok(await page.locator("#btnUpdateInstall").isEnabled());
  assert.ok(!(await page.locator("#updateProgress").isVisible()));

  await page.click("#btnUpdateInstall");
  await page.evaluate(() => { window.__mock.installError = null; window.__mock.installEvents = [{ event: "Started", data: {} }, { event: "Progress", data: { chunkLength: 3 * 1048576 } }, { event: "Finished" }]; window.__mock.finishInstall(); });
  await settle(page);
  assert.equal(await text(page, "updateProgress"), "Restarting…");
  assert.equal(await page.evaluate(() => window.__mock.relaunched), 1);
  await context.close();
});

test("an offer put off stays hidden for the session", async () => {
  const { page, context } = await openPage({ update: OFFER, replies: { get_status: { ok: READY }, desktop_list: LIST } });
  await page.click("#btnUpdateLater");
  assert.ok(!(await page.locator("#updateBanner").isVisible()));
  await page.clock.runFor(21_600_000);
  await settle(page);
  assert.ok(!(await page.locator("#updateBanner").isVisible()));
  assert.equal(await page.evaluate(() => sessionStorage.getItem("orvex.update.dismissed")), "0.2.0");
  await context.close();
});
