// Front end benchmarks in Debian's Chromium: each page operation against the
// same work done the plainest way. Prints one ratio per line.
// Run: node bench/ui/ui_bench.mjs   (from the repository root, after npm ci in client/ui)
import { createRequire } from "node:module";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(path.join(root, "client/ui/package.json"));
const { chromium } = require("playwright-core");
const appDir = path.join(root, "client/ui/app");
const ORIGIN = "https://orvex.bench";
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-background-networking"] });
const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
await page.route(`${ORIGIN}/**`, async (route) => {
  const rel = new URL(route.request().url()).pathname;
  const file = path.join(appDir, path.normalize(rel));
  try {
    await route.fulfill({ body: await readFile(file), headers: { "content-type": TYPES[path.extname(file)] ?? "text/plain" } });
  } catch {
    await route.fulfill({ status: 404 });
  }
});
const ready = { has_user_session: true, connected: true, phase: "connected", workspace_path: "/b", message: "", run: { run_id: null, activity_steps: [] } };
await page.addInitScript({ content: await readFile(path.join(root, "client/ui/tests/mock_bridge.js"), "utf8") });
await page.addInitScript((s) => {
  window.__mock.reply("get_status", { ok: s });
  window.__mock.reply("desktop_list", { ok: { entries: [], stale: false } });
}, ready);
await page.goto(`${ORIGIN}/index.html`);
await page.waitForFunction(() => window.__mock.listening("permission_request") > 0);

const result = (name, ours, base) => console.log(`${name}: ${ours.toFixed(2)} ms vs ${base.toFixed(2)} ms baseline, ratio ${(ours / base).toFixed(2)}`);

// Chat at its cap with long entries.
{
  const [ours, base] = await page.evaluate(async () => {
    const long = "lorem ipsum dolor sit amet ".repeat(80);
    const entries = Array.from({ length: 120 }, (_, i) => ({ id: `u-${i}`, role: i % 3 ? "system" : "user", mode: "agent", text: `${i} ${long}`, at: i }));
    localStorage.setItem("orvex.chat.v1:/b2", JSON.stringify(entries));
    const chat = await import("/js/chat.js");
    const status = await import("/js/status.js");
    status.renderStatus({ ...(await window.orvex.invoke("get_status")), workspace_path: "/b2" });
    const time = (fn) => { const t = performance.now(); for (let i = 0; i < 50; i += 1) { fn(); document.body.offsetHeight; } return (performance.now() - t) / 50; };
    const ours = time(() => chat.drawChat());
    const box = document.getElementById("chatTranscript");
    const base = time(() => {
      const frag = document.createDocumentFragment();
      for (const e of entries) { const d = document.createElement("div"); d.className = `bubble ${e.role}`; d.textContent = e.text; frag.append(d); }
      box.replaceChildren(frag);
    });
    return [ours, base];
  });
  result("chat render, 120 long entries", ours, base);
}

// Explorer folder of 10,000 entries.
{
  const [ours, base] = await page.evaluate(async () => {
    const entries = Array.from({ length: 10000 }, (_, i) => ({ path: `dir/file_${i}.${["rs", "py", "md", "txt"][i % 4]}`, kind: i % 10 ? "file" : "dir" }));
    window.__mock.reply("desktop_list", { ok: { entries, stale: false } });
    const ex = await import("/js/explorer.js");
    await ex.refreshExplorer();
    const time = (fn) => { const t = performance.now(); for (let i = 0; i < 10; i += 1) { fn(); document.body.offsetHeight; } return (performance.now() - t) / 10; };
    const ours = time(() => ex.drawTree());
    const tree = document.getElementById("explorerTree");
    const base = time(() => {
      const frag = document.createDocumentFragment();
      for (const e of entries) { const d = document.createElement("div"); d.textContent = e.path.split("/").pop(); frag.append(d); }
      tree.replaceChildren(frag);
    });
    return [ours, base];
  });
  result("explorer draw, 10,000 entries", ours, base);
}

// Keystrokes in the editor on a 1 MiB file against a bare textarea.
{
  const big = "x".repeat(63) + "\n";
  await page.evaluate((line) => {
    const v = document.getElementById("codeView");
    v.readOnly = false;
    v.value = line.repeat(16384);
    const bare = document.createElement("textarea");
    bare.id = "bareArea";
    bare.value = v.value;
    document.body.append(bare);
  }, big);
  // The editor checks the unsaved state on every keystroke against a baseline.
  await page.evaluate(async (line) => {
    window.__mock.reply("desktop_read", { ok: { content: line.repeat(16384), stale: false } });
    window.__mock.reply("desktop_list", { ok: { entries: [{ path: "big.txt", kind: "file" }], stale: false } });
    await (await import("/js/explorer.js")).refreshExplorer();
  }, big);
  await page.click("#explorerTree .treeOpen");
  await page.waitForFunction(() => document.getElementById("codeView").value.length > 1000000);
  const typeInto = async (selector) => {
    await page.focus(selector);
    const t = Date.now();
    for (let i = 0; i < 100; i += 1) await page.keyboard.type("a");
    await page.evaluate(() => new Promise(requestAnimationFrame));
    return (Date.now() - t) / 100;
  };
  const ours = await typeInto("#codeView");
  const base = await typeInto("#bareArea");
  result("editor keystroke, 1 MiB file", ours, base);
}

// Masking a megabyte of adversarial text against one linear pass over it.
{
  const [ours, base] = await page.evaluate(async () => {
    const { maskSecrets } = await import("/js/mask.js");
    const inputs = ["a-".repeat(524288), `${"a-".repeat(262144)}.${"b".repeat(262144)}.`, "sk-a".repeat(262144), "token:a ".repeat(131072)];
    const time = (fn) => { const t = performance.now(); for (const s of inputs) fn(s); return performance.now() - t; };
    const ours = time(maskSecrets);
    let sink = 0;
    const base = time((s) => { for (let i = 0; i < s.length; i += 1) sink += s.charCodeAt(i) & 1; });
    window.__sink = sink;
    return [ours, base];
  });
  result("masking, 4 × 1 MB adversarial", ours, base);
}

await browser.close();
