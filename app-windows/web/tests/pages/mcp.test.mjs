// The main window's Model Context Protocol page in Chromium with the bridge double, drawn from views
// recorded from the native presenter, and its screenshots (light, dark, Chinese) kept as artefacts.
import assert from "node:assert/strict";
import { mkdirSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launch, openPage } from "./page_double.mjs";
import { fixture } from "./fixtures.mjs";

const out = process.env.PEMROW_ARTEFACTS ?? join(tmpdir(), "pemrow-page-screenshots");
mkdirSync(out, { recursive: true });

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

const replies = (view, extra = {}) => ({
  language: "en-US", theme_material: null, snapshot: fixture("snapshot"), run_window_opened: null,
  mcp_visible: view, mcp_level: null, ...extra,
});

async function openMcp(options) {
  const page = await openPage(browser, "index.html", options);
  await page.tab.locator(".row").first().waitFor();
  await page.tab.locator(".sidebar-row").last().click();
  await page.tab.locator(".mcp-page").waitFor();
  return page;
}

const setVisibility = (tab, state) =>
  tab.evaluate((s) => {
    Object.defineProperty(document, "visibilityState", { value: s, configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  }, state);

const visibleArgs = async (commands) => (await commands("mcp_visible")).map((c) => c.args.visible);

test("the page reports whether it is seen and draws each view it gets", async () => {
  const view = fixture("mcp");
  let answer = { ...view, loaded: false, agents: [], activity: [] };
  const { tab, commands, emit, problems } = await openMcp({ replies: (name) => (name === "mcp_visible" ? answer : replies(view)[name]) });
  await tab.locator(".mcp-muted").filter({ hasText: "…" }).waitFor();
  assert.deepEqual(await visibleArgs(commands), [true]);

  // A pushed view replaces the page's whole picture.
  await emit("mcp", view);
  await tab.locator(".agent-row").first().waitFor();
  assert.equal(await tab.locator(".agent-row").count(), view.agents.length);
  assert.equal(await tab.locator(".copy-text").first().textContent(), view.prompt);

  // Hidden and shown again: each change is sent, and the reply to "shown" is drawn.
  const sentVisible = (n) => tab.waitForFunction((n) => window.__sent.filter((m) => m.cmd === "mcp_visible").length === n, n);
  await setVisibility(tab, "hidden");
  await sentVisible(2);
  answer = { ...view, error: "the bridge is not running" };
  await setVisibility(tab, "visible");
  await sentVisible(3);
  await tab.locator(".mcp-error").filter({ hasText: "the bridge is not running" }).waitFor();
  assert.deepEqual(await visibleArgs(commands), [true, false, true]);

  // Leaving the page says it is hidden; the events no longer reach it.
  await tab.locator(".sidebar-row").first().click();
  await sentVisible(4);
  assert.deepEqual(await visibleArgs(commands), [true, false, true, false]);
  const unlistened = (await commands()).length;
  await emit("mcpBlocked", fixture("mcp_blocked"));
  assert.equal(await tab.locator(".mcp-toast").count(), 0);
  assert.equal((await commands()).length, unlistened);
  assert.deepEqual(problems, []);
});

test("agents change levels, block and allow; a busy agent's controls do not react", async () => {
  const view = fixture("mcp");
  const { tab, commands } = await openMcp({ replies: replies(view) });
  await tab.locator(".agent-row").first().waitFor();
  const [active, blocked, busy] = view.agents;
  const row = (agent) => tab.locator(`.agent-row[data-id="${agent.id}"]`);

  assert.equal(await row(active).locator(".agent-name").textContent(), active.name);
  assert.equal(await row(active).locator(".agent-status").textContent(), active.status);
  await row(active).locator("select").selectOption("full");
  await row(active).locator(".agent-block").click();
  // A blocked agent offers only Allow, which gives back its default level.
  assert.equal(await row(blocked).locator("select").count(), 0);
  assert.ok(await row(blocked).locator(".agent-name.blocked").count());
  await row(blocked).locator(".agent-allow").click();
  assert.ok(await row(busy).locator(".agent-block").isDisabled());
  await row(busy).locator(".agent-block").click({ force: true });
  const sent = (await commands("mcp_level")).map((c) => c.args);
  assert.deepEqual(sent, [
    { id: active.id, level: "full" },
    { id: active.id, level: "off" },
    { id: blocked.id, level: blocked.default_level },
  ]);
});

test("the blocked toast offers Undo for six seconds; copies confirm for three", async () => {
  const view = fixture("mcp");
  const blockedPayload = fixture("mcp_blocked");
  const { tab, commands, emit } = await openMcp({
    replies: replies(view, { mcp_copy: "Copied. Paste it into your agent." }),
    clock: true,
  });
  await tab.locator(".agent-row").first().waitFor();

  await emit("mcpBlocked", blockedPayload);
  await tab.locator(".mcp-toast").filter({ hasText: blockedPayload.text }).waitFor();
  await tab.locator(".mcp-undo").click();
  assert.equal(await tab.locator(".mcp-toast").count(), 0);
  assert.deepEqual((await commands("mcp_level")).map((c) => c.args), [{ id: blockedPayload.id, level: blockedPayload.previous }]);

  await emit("mcpBlocked", blockedPayload);
  await tab.clock.runFor(5900);
  assert.equal(await tab.locator(".mcp-undo").count(), 1);
  // A copy's confirmation replaces it and starts its own three seconds.
  await tab.locator(".mcp-copy-prompt").click();
  await tab.locator(".mcp-toast").filter({ hasText: "Copied. Paste it into your agent." }).waitFor();
  assert.equal(await tab.locator(".mcp-undo").count(), 0);
  await tab.clock.runFor(2900);
  assert.equal(await tab.locator(".mcp-toast").count(), 1);
  await tab.clock.runFor(200);
  assert.equal(await tab.locator(".mcp-toast").count(), 0);

  await emit("mcpBlocked", blockedPayload);
  await tab.clock.runFor(6100);
  assert.equal(await tab.locator(".mcp-toast").count(), 0);

  // The snippet sits behind its disclosure.
  await tab.locator(".disclosure").click();
  assert.equal(await tab.locator(".disclosure").getAttribute("aria-expanded"), "true");
  assert.equal(await tab.locator("pre.copy-text").textContent(), view.snippet);
  await tab.locator(".mcp-copy-snippet").click();
  assert.deepEqual((await commands("mcp_copy")).map((c) => c.args.what), ["prompt", "snippet"]);

  // Without a prompt there is nothing to copy.
  await emit("mcp", { ...view, prompt: "" });
  assert.ok(await tab.locator(".mcp-copy-prompt").isDisabled());
});

test("the activity list shows five calls until asked for all", async () => {
  const view = fixture("mcp");
  assert.ok(view.activity.length > 5);
  const { tab } = await openMcp({ replies: replies(view) });
  await tab.locator(".activity-row").first().waitFor();
  assert.equal(await tab.locator(".activity-row").count(), 5);
  await tab.locator(".link-btn", { hasText: `Show all ${view.activity.length}` }).click();
  assert.equal(await tab.locator(".activity-row").count(), view.activity.length);
  const failed = view.activity.findIndex((row) => !row.ok);
  assert.equal(await tab.locator(".activity-row").nth(failed).locator(".activity-error").textContent(), ` ${view.activity[failed].error}`);
  await tab.locator(".link-btn", { hasText: "Show less" }).click();
  assert.equal(await tab.locator(".activity-row").count(), 5);
});

for (const [name, colorScheme, locale] of [["light", "light", "en-US"], ["dark", "dark", "en-US"], ["zh-Hans", "light", "zh-Hans"]]) {
  test(`screenshot of the page, ${name}`, async () => {
    const suffix = locale === "en-US" ? "" : `.${locale}`;
    const { tab, problems, emit } = await openMcp({
      replies: { ...replies(fixture(`mcp${suffix}`)), language: locale, snapshot: fixture(`snapshot${suffix}`) },
      viewport: { width: 1280, height: 800 },
      colorScheme,
    });
    await tab.locator(".agent-row").first().waitFor();
    await tab.locator(".help-btn").click();
    await emit("mcpBlocked", fixture(`mcp_blocked${suffix}`));
    await tab.locator(".mcp-toast").waitFor();
    await tab.evaluate(() => document.fonts.ready);
    const path = join(out, `mcp-${name}.png`);
    await tab.screenshot({ path });
    assert.ok(statSync(path).size > 10000);
    assert.deepEqual(problems, []);
  });
}
