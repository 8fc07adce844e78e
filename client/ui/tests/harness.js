// Launches Debian's Chromium through playwright-core and loads the page
// from the app folder on a private origin with the window's CSP.
import { chromium } from "playwright-core";
import { readFile, mkdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { after, before } from "node:test";

const here = path.dirname(fileURLToPath(import.meta.url));
const appDir = path.resolve(here, "../app");
export const ORIGIN = "https://orvex.test";
export const CSP = "default-src 'self'";
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".png": "image/png" };

export const artefacts = process.env.ORVEX_UI_ARTIFACTS || path.resolve(here, "../../../build/ui-artifacts");

let browser;
export function useBrowser() {
  before(async () => {
    browser = await chromium.launch({
      executablePath: process.env.ORVEX_CHROMIUM || "/usr/bin/chromium",
      headless: true,
      args: ["--no-sandbox", "--disable-background-networking", "--disable-component-update", "--disable-default-apps", "--disable-sync", "--no-first-run", "--disable-gpu"],
    });
  });
  after(async () => {
    await browser?.close();
  });
}

const mockSource = readFile(path.join(here, "mock_bridge.js"), "utf8");

export const SNAP = {
  phase: "idle",
  connected: false,
  health_ok: true,
  message: "",
  has_vault_credential: false,
  has_user_session: false,
  needs_email_verification: false,
  last_email: "",
  workspace_path: null,
  sandbox_mode: "landlock",
  run: { run_id: null, status: null, stop_reason: null, cancel_requested: false, result_summary: null, task_message: null, start_action: null, file_label: "—", file_path: null, activity_steps: [] },
};

export function snap(over = {}) {
  return { ...SNAP, ...over, run: { ...SNAP.run, ...(over.run ?? {}) } };
}

export const READY = snap({ has_user_session: true, workspace_path: "/home/dev/proj", phase: "connected", connected: true, last_email: "dev@example.com" });

// Opens the page with the given scripted answers ({cmd: spec or [specs]}).
export async function openPage({ replies = {}, storage = {}, viewport = { width: 1280, height: 800 }, locale = "en-US", colorScheme = "light", clock = true, update = null } = {}) {
  const context = await browser.newContext({ viewport, locale, colorScheme });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (err) => problems.push(`pageerror: ${err.message}`));
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console: ${msg.text()}`);
  });
  await page.route(`${ORIGIN}/**`, async (route) => {
    const url = new URL(route.request().url());
    const rel = url.pathname === "/" ? "/index.html" : url.pathname;
    const file = path.join(appDir, path.normalize(rel));
    if (!file.startsWith(appDir)) return route.fulfill({ status: 404 });
    try {
      const body = await readFile(file);
      await route.fulfill({ status: 200, body, headers: { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream", "content-security-policy": CSP } });
    } catch {
      await route.fulfill({ status: 404, body: "" });
    }
  });
  await page.route((url) => !url.href.startsWith(ORIGIN), (route) => {
    problems.push(`remote request: ${route.request().url()}`);
    return route.abort();
  });
  if (clock) await page.clock.install({ time: new Date("2026-03-01T10:00:00Z") });
  await page.addInitScript({ content: await mockSource });
  await page.addInitScript(({ replies, storage, update }) => {
    for (const [k, v] of Object.entries(storage)) window.localStorage.setItem(k, v);
    for (const [cmd, specs] of Object.entries(replies)) window.__mock.reply(cmd, ...(Array.isArray(specs) ? specs : [specs]));
    window.__mock.update = update;
  }, { replies, storage, update });
  await page.goto(`${ORIGIN}/index.html`);
  // Far enough ahead that a slow load never passes it; timers due by then fire.
  if (clock) await page.clock.pauseAt(new Date("2026-03-01T10:00:30Z"));
  await page.waitForFunction(() => window.__mock.listening("permission_request") > 0);
  await settle(page);
  return { page, context, problems };
}

// Lets pending promise chains run out.
export async function settle(page) {
  for (let i = 0; i < 4; i += 1) await page.evaluate(() => Promise.resolve());
}

export function reply(page, cmd, ...specs) {
  return page.evaluate(([c, s]) => window.__mock.reply(c, ...s), [cmd, specs]);
}

export function calls(page, cmd) {
  return page.evaluate((c) => window.__mock.named(c), cmd);
}

export function emit(page, name, payload) {
  return page.evaluate(([n, p]) => window.__mock.emit(n, p), [name, payload]);
}

export function release(page, cmd, spec, index = 0) {
  return page.evaluate(([c, s, i]) => window.__mock.release(c, s, i), [cmd, spec, index]);
}

export const text = (page, id) => page.locator(`#${id}`).textContent();
export const visible = (page, id) => page.locator(`#${id}`).isVisible();

export async function screenshot(page, name) {
  await mkdir(artefacts, { recursive: true });
  const file = path.join(artefacts, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}
