// The built pages in Debian's Chromium, served under the program's content security policy, with a
// double of the host bridge that answers commands and lets the test push events.
//   node --test tests/pages/pages.test.mjs   (PEMROW_DIST names the page build)
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, afterEach, before, test } from "node:test";
import { launch, openPage } from "./page_double.mjs";

let browser;
const contexts = [];
afterEach(async () => {
  await Promise.all(contexts.splice(0).map((context) => context.close()));
});
before(async () => (browser = await launch()));
after(async () => browser?.close());

// A page of the build through the bridge double, its context closed after the test.
async function open(page, options) {
  const opened = await openPage(browser, page, options);
  contexts.push(opened.context);
  return opened;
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
