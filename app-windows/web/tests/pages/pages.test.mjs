// The built pages in Debian's Chromium, served under the program's content security policy, with a
// double of the host bridge that answers commands and lets the test push events.
//   node --test tests/pages/pages.test.mjs   (PEMROW_DIST names the page build)
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { extname, join } from "node:path";
import { after, afterEach, before, test } from "node:test";
import { chromium } from "playwright-core";

const dist = process.env.PEMROW_DIST;
const origin = "http://pemrow.test";
const policy =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  "font-src 'self' data:; connect-src 'self' ipc: " + origin;
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".ttf": "font/ttf" };

let browser;
const contexts = [];
afterEach(async () => {
  await Promise.all(contexts.splice(0).map((context) => context.close()));
});
before(async () => {
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: ["--no-sandbox"] });
});
after(async () => browser?.close());

// A page of the build, with `replies` answering commands (a function of name and args, or a map);
// `bridge` false leaves the page outside the host.
async function open(page, { replies = {}, bridge = true } = {}) {
  const context = await browser.newContext();
  // As everywhere in the page tests: the deadline only ends a hung run (a loaded machine took
  // more than 30 s to settle a page).
  context.setDefaultTimeout(180_000);
  contexts.push(context);
  const tab = await context.newPage();
  const problems = [];
  const requested = [];
  tab.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  tab.on("pageerror", (error) => problems.push(String(error)));
  await context.route(`${origin}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    requested.push(path);
    try {
      const body = readFileSync(join(dist, path));
      route.fulfill({ status: 200, body, headers: { "content-type": types[extname(path)], "content-security-policy": policy } });
    } catch {
      route.fulfill({ status: 404, body: "not found" });
    }
  });
  await tab.exposeFunction("__reply", (name, args) => {
    const answer = typeof replies === "function" ? replies(name, args) : replies[name];
    return answer === undefined ? { err: `command ${name} not found` } : { ok: answer };
  });
  if (bridge) {
    await tab.addInitScript(() => {
      window.__sent = [];
      window.webkit = {
        messageHandlers: {
          pemrow: {
            async postMessage(text) {
              const message = JSON.parse(text);
              window.__sent.push(message);
              if (message.kind !== "invoke") return JSON.stringify({ ok: null });
              return JSON.stringify(await window.__reply(message.cmd, message.args));
            },
          },
        },
      };
    });
  }
  await tab.goto(`${origin}/${page}`);
  return { tab, problems, requested };
}

test("outside the host a page renders in English and asks nothing", async () => {
  const { tab, problems } = await open("settings.html", { bridge: false });
  await tab.locator(".settings-tab.selected").filter({ hasText: "General" }).waitFor();
  assert.equal(await tab.locator(".setting-card").count(), 0);
  assert.equal(await tab.locator("html").getAttribute("lang"), "en");
  assert.deepEqual(problems, []);
});

test("the main page applies the language at load and follows language events", async () => {
  const { tab, problems } = await open("index.html", {
    replies: (name) => (name === "language" ? "de" : undefined),
  });
  await tab.locator("html[lang=de]").waitFor({ state: "attached" });
  const sent = await tab.evaluate(() => window.__sent.map((m) => (m.kind === "invoke" ? m.cmd : `${m.kind}:${m.event}`)));
  assert.ok(sent.includes("listen:language"), "follows language");
  assert.ok(sent.indexOf("listen:language") < sent.indexOf("language"), "subscribes before it asks");
  await tab.evaluate(() => window.__PEMROW_IPC__.event("language", "fr"));
  await tab.locator("html[lang=fr]").waitFor({ state: "attached" });
  assert.deepEqual(problems, []);
});

test("a locale chunk loads on demand and its labels show", async () => {
  const { tab, problems, requested } = await open("settings.html", { replies: { language: "ja", get_settings: { startWithWindows: false } } });
  await tab.locator("html[lang=ja]").waitFor({ state: "attached" });
  const ja = (await import(join(process.env.PEMROW_LOCALES, "ja.js"))).default;
  assert.equal(await tab.locator(".settings-tab.selected").textContent(), ja.messages["settings.settingsModel.general"]);
  assert.ok(requested.some((path) => /^\/assets\/ja-[\w-]{8}\.js$/.test(path)), "the ja chunk was fetched");
  assert.ok(!requested.some((path) => /^\/assets\/de-/.test(path)), "no other locale chunk was fetched");
  await tab.locator(".setting-card .setting-title").filter({ hasText: ja.messages["settings.windows.startWithWindows"] }).waitFor();
  assert.deepEqual(problems, []);
});

test("the settings page applies the language at load; refused preferences show nothing", async () => {
  const { tab } = await open("settings.html", { replies: { language: "es" } });
  await tab.locator("html[lang=es]").waitFor({ state: "attached" });
  await tab.locator(".settings-tab").first().waitFor();
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "get_settings"));
  assert.equal(await tab.locator(".setting-card").count(), 0);
});

test("every page loads under the policy without a violation", async () => {
  for (const page of ["index.html", "settings.html", "panel.html", "troubleshooting.html"]) {
    const { tab, problems } = await open(page, { bridge: false });
    // Loaded when the document and its fonts are: a condition, not Playwright's "network idle",
    // which needs half a second without a request and did not come within three minutes on a
    // loaded machine.
    await tab.waitForFunction(() => document.readyState === "complete" && document.fonts.status === "loaded");
    const sheets = await tab.evaluate(() => [...document.styleSheets].length);
    assert.ok(sheets >= 3, `${page} has its stylesheets`);
    assert.deepEqual(problems, [], page);
  }
});
