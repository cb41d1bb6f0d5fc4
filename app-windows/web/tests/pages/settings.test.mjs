// The settings window's page in Chromium with the bridge double, drawn from the update card's and the
// resources pane's views recorded from the native presenters, and its screenshots (light, dark,
// Japanese) kept as artefacts.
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

const stored = { startWithWindows: true, startMinimized: true, keepRunningInTray: true, language: null, trayHintShown: true };

function replies(extra = {}, suffix = "") {
  const views = fixture(`settings${suffix}`);
  return {
    language: "en-US", theme_material: null, get_settings: stored, set_settings: null, keyboard_shortcut: null,
    updates_snapshot: views.updates.idle, updates_set_automatic: null, updates_check: null, updates_install: null,
    settings_resources_open: views.resources.loaded, settings_resources_refresh: null, settings_resources_set: null,
    settings_resources_apply: null, settings_resources_revert: null, run_action: null,
    shares_settings: views.sync.on, shares_settings_set: views.sync.restart,
    ...extra,
  };
}

async function openSettings(options = {}) {
  const page = await openPage(browser, "settings.html", { viewport: { width: 720, height: 640 }, replies: replies(), ...options });
  await page.tab.locator(".setting-card").first().waitFor();
  return page;
}

const sentValues = async (commands) => (await commands("set_settings")).map((c) => c.args.value);
const card = (tab, n) => tab.locator(".setting-card").nth(n);

test("each switch saves the whole record with one member changed; Start with Windows off disables Open minimised but keeps its value; a refused save shows its error and the switch its old state", async () => {
  let refuse = false;
  const answers = replies();
  const { tab, commands, problems } = await openSettings({
    replies: (name) => (name === "set_settings" && refuse ? { __error: "settings.json could not be written: disk full" } : answers[name]),
  });
  assert.deepEqual(await tab.locator(".settings-tab").allTextContents(), ["General", "Resources"]);
  assert.equal(await tab.locator(".settings-tab.selected").textContent(), "General");

  await card(tab, 0).locator(".toggle").click();
  await tab.locator(".setting-card.disabled").waitFor();
  // The disabled card keeps showing the stored value.
  assert.equal(await card(tab, 1).locator(".toggle").getAttribute("aria-checked"), "true");
  assert.ok(await card(tab, 1).locator(".toggle").isDisabled());
  await card(tab, 2).locator(".toggle").click();
  await tab.locator(".settings-footnote").waitFor();
  assert.equal(await card(tab, 2).locator(".setting-description").textContent(), "Closing the main window quits Pemrow.");
  assert.deepEqual(await sentValues(commands), [
    { ...stored, startWithWindows: false },
    { ...stored, startWithWindows: false, keepRunningInTray: false },
  ]);

  refuse = true;
  await card(tab, 2).locator(".toggle").click();
  await tab.locator(".settings-error[role=alert]").filter({ hasText: "settings.json could not be written: disk full" }).waitFor();
  assert.equal(await card(tab, 2).locator(".toggle").getAttribute("aria-checked"), "false");
  assert.ok(await tab.locator(".settings-footnote").isVisible());

  // The next saved change clears the error.
  refuse = false;
  await card(tab, 0).locator(".toggle").click();
  await tab.locator(".setting-card.disabled").waitFor({ state: "detached" });
  assert.equal(await tab.locator(".settings-error").count(), 0);
  assert.deepEqual(problems, []);
});

test("the page asks in order, sends shortcuts to the native side but keeps Escape and Ctrl+K, and draws nothing in General without preferences", async () => {
  const { tab, sent, commands } = await openSettings();
  const order = (await sent()).map((m) => (m.kind === "invoke" ? m.cmd : `${m.kind}:${m.event}`));
  assert.ok(order.indexOf("listen:updates-show") < order.indexOf("language"));
  assert.ok(order.indexOf("language") < order.indexOf("get_settings"));
  await tab.keyboard.press("Escape");
  await tab.keyboard.press("Control+k");
  await tab.keyboard.press("Control+q");
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "keyboard_shortcut"));
  assert.deepEqual((await commands("keyboard_shortcut")).map((c) => c.args.action), ["quit"]);

  const empty = await openPage(browser, "settings.html", { replies: replies({ get_settings: { __error: "state not managed" } }) });
  await empty.tab.locator(".settings-tab").first().waitFor();
  await empty.tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "get_settings"));
  assert.equal(await empty.tab.locator(".settings-pane > *").count(), 0);
  assert.equal(await empty.tab.locator(".updates-card").count(), 0);
});

test("the language select offers the system default and the ten; the first stores none", async () => {
  const { tab, commands, emit, problems } = await openSettings({ replies: replies({ get_settings: { ...stored, language: "de" } }) });
  const select = card(tab, 3).locator("select");
  assert.equal(await card(tab, 3).locator(".popup-value").textContent(), "Deutsch");
  assert.deepEqual(await select.locator("option").allTextContents(), [
    "System Default (English (US))", "English (US)", "简体中文", "日本語", "Deutsch", "Français", "Español",
    "Português (Brasil)", "한국어", "Русский", "Türkçe",
  ]);
  assert.equal(await select.getAttribute("aria-label"), "Language");
  await select.selectOption("ja");
  await select.selectOption("");
  assert.deepEqual((await sentValues(commands)).map((v) => v.language), ["ja", null]);

  assert.deepEqual(problems, []);
});

// A language chosen here shows on this page the next time the window opens: the page applies its
// language once at load and a later change redraws nothing, nor asks its cards' views again.
test("the page keeps the language it was opened in when the language changes", async () => {
  const { tab, emit, sent, problems } = await openSettings({ replies: replies({ language: "de" }) });
  await tab.locator(".settings-tab").filter({ hasText: "Allgemein" }).waitFor();
  await tab.waitForFunction(() => ["updates_snapshot", "shares_settings"].every((c) => window.__answered.includes(c)));
  const before = (await sent()).length;
  await emit("language", "en-US");
  // English needs no table loaded: a page that followed the event would have redrawn, and its cards
  // asked again, within the tasks its handler queued, all done before a task queued after them.
  await tab.evaluate(() => new Promise((resolve) => setTimeout(resolve)));
  assert.equal(await tab.locator("html").getAttribute("lang"), "de");
  assert.deepEqual(await tab.locator(".settings-tab").allTextContents(), ["Allgemein", "Ressourcen"]);
  assert.equal(await card(tab, 0).locator(".setting-title").textContent(), "Mit Windows starten");
  assert.deepEqual((await sent()).slice(before), []);
  assert.ok(!(await sent()).some((m) => m.kind === "listen" && m.event === "language"), "the page does not follow the language");
  assert.deepEqual(problems, []);
});

test("the update card draws each state of its view, sends its actions, follows `updates`, and `updates-show` brings General back", async () => {
  const views = fixture("settings").updates;
  const { tab, commands, emit } = await openSettings();
  const updates = tab.locator(".updates-card");
  await updates.waitFor();
  assert.equal(await updates.locator(".updates-title").textContent(), views.idle.title);
  assert.equal(await updates.locator(".updates-status-row").count(), 0);
  assert.deepEqual(await updates.locator(".updates-meta span").allTextContents(), [views.idle.version, views.idle.lastCheck]);
  assert.equal(await updates.locator(".updates-install").count(), 0);
  await updates.locator(".toggle").click();
  await updates.locator(".updates-check").click();

  await emit("updates", views.checking);
  await updates.locator(".settings-spinner[role=progressbar]").waitFor();
  assert.equal(await updates.locator(".updates-status[role=status]").textContent(), views.checking.status);
  assert.ok(await updates.locator(".updates-check").isDisabled());

  await emit("updates", views.ready);
  await updates.locator(".updates-install").waitFor();
  assert.equal(await updates.locator(".settings-spinner").count(), 0);
  assert.match(views.ready.status, /1\.5\.0/);
  assert.equal(await updates.locator(".updates-status").textContent(), views.ready.status);
  await updates.locator(".updates-install").click();

  await emit("updates", views.failed);
  await updates.locator(".updates-status.error").waitFor();
  assert.equal(await updates.locator(".updates-install").count(), 0);
  assert.ok(await updates.locator(".updates-check").isEnabled());

  await emit("updates", views.off);
  await updates.locator(".toggle[aria-checked=false]").waitFor();
  await updates.locator(".toggle").click();
  assert.deepEqual((await commands("updates_set_automatic")).map((c) => c.args.on), [false, true]);
  assert.equal((await commands("updates_check")).length, 1);
  assert.equal((await commands("updates_install")).length, 1);

  await tab.locator(".settings-tab[data-tab=resources]").click();
  await tab.locator(".res-main").waitFor();
  await emit("updates-show", null);
  await updates.waitFor();
  assert.equal(await tab.locator(".settings-tab.selected").getAttribute("data-tab"), "general");
  // The card was made anew with the tab: it asked for its view again.
  assert.equal((await commands("updates_snapshot")).length, 2);
});

test("the mirroring switch writes the setting, shows the restart it waits for and a refusal, and is put back when the write fails", async () => {
  const views = fixture("settings").sync;
  let answer = views.restart;
  const answers = replies();
  const { tab, commands } = await openSettings({ replies: (name) => (name === "shares_settings_set" ? answer : answers[name]) });
  const card = tab.locator(".sync-setting");
  await card.waitFor();
  assert.equal(await card.locator(".setting-title").textContent(), views.on.title);
  const toggle = card.locator(".toggle");
  assert.equal(await toggle.getAttribute("aria-checked"), "true");

  await toggle.click();
  await card.locator(".sync-notice").filter({ hasText: views.restart.notice }).waitFor();
  assert.deepEqual((await commands("shares_settings_set")).map((c) => c.args.on), [false]);
  assert.equal(await toggle.getAttribute("aria-checked"), "false");
  await card.locator(".sync-notice .btn").click();
  assert.deepEqual((await commands("run_action")).map((c) => c.args.action), ["vm.restart"]);

  answer = views.refused;
  await toggle.click();
  await card.locator("[role=alert]").filter({ hasText: views.refused.error }).waitFor();

  answer = { __error: "pemrow config could not be run" };
  const before = await toggle.getAttribute("aria-checked");
  await toggle.click();
  await card.locator("[role=alert]").filter({ hasText: "pemrow config could not be run" }).waitFor();
  assert.equal(await toggle.getAttribute("aria-checked"), before);
  assert.equal(await toggle.isDisabled(), false);
});

test("a machine without the mirroring setting shows no mirroring card", async () => {
  const views = fixture("settings").sync;
  const { tab, commands } = await openSettings({ replies: replies({ shares_settings: views.unavailable }) });
  await tab.locator(".updates-card").waitFor();
  while ((await commands("shares_settings")).length === 0) await new Promise((r) => setTimeout(r, 20));
  assert.equal(await tab.locator(".sync-setting").count(), 0);
});

test("the resources pane sends every slider movement; Apply waits for `dirty`; saving disables every control; its events and the focus refresh it until another tab is shown", async () => {
  const views = fixture("settings").resources;
  const { tab, commands, emit, problems } = await openSettings();
  await tab.locator(".settings-tab[data-tab=resources]").click();
  await tab.locator(".res-main .res-slider").first().waitFor();
  const slider = (key) => tab.locator(`.res-main .res-slider[data-key=${key}]`);
  assert.equal(await slider("cpus").locator(".res-slider-head .t-card-value").textContent(), "CPUs for containers");
  assert.equal(await slider("cpus").locator(".res-slider-value").textContent(), "4 cores");
  assert.deepEqual(await slider("memory_gib").locator(".res-end").allTextContents(), ["1", "16"]);
  assert.equal(await tab.locator(".res-disk .res-slider-value").textContent(), views.loaded.card.disk.value_text);
  assert.ok(await tab.locator(".res-apply").isDisabled());
  assert.ok(await tab.locator(".res-revert").isDisabled());

  // Three movements, three commands, each with the position as a number.
  const range = slider("memory_gib").locator("input[type=range]");
  for (const value of ["9", "11", "12"]) await range.fill(value);
  assert.deepEqual((await commands("settings_resources_set")).map((c) => c.args), [
    { key: "memory_gib", value: 9 }, { key: "memory_gib", value: 11 }, { key: "memory_gib", value: 12 },
  ]);
  assert.ok(await tab.locator(".res-apply").isDisabled());
  await emit("settingsResources", views.edited);
  await tab.locator(".res-apply:enabled").click();
  await tab.locator(".res-revert").click();
  assert.equal((await commands("settings_resources_apply")).length, 1);
  assert.equal((await commands("settings_resources_revert")).length, 1);

  await emit("settingsResources", views.saving);
  await tab.locator(".res-actions .settings-spinner").waitFor();
  for (const control of [".res-apply", ".res-revert", ".res-main input[type=range] >> nth=0", ".res-main input[type=range] >> nth=1"]) {
    assert.ok(await tab.locator(control).isDisabled(), control);
  }

  // The machine's changes and the window's focus ask for a refresh.
  await emit("vm", { state: "running" });
  await tab.evaluate(() => window.dispatchEvent(new Event("focus")));
  await tab.waitForFunction(() => window.__sent.filter((m) => m.cmd === "settings_resources_refresh").length === 2);
  assert.deepEqual((await commands("settings_resources_refresh")).map((c) => c.args.focus), [false, true]);

  // Another tab: the pane is gone, and neither its events nor the focus reach it.
  await tab.locator(".settings-tab[data-tab=general]").click();
  await tab.waitForFunction(() =>
    ["settingsResources", "vm"].every((name) => window.__sent.some((m) => m.kind === "unlisten" && m.event === name)));
  await tab.evaluate(() => window.dispatchEvent(new Event("focus")));
  await tab.locator(".updates-card").waitFor();
  assert.equal((await commands("settings_resources_refresh")).length, 2);
  assert.deepEqual(problems, []);
});

test("the pane's banners, the fix card, a refusal under its slider, and a slider this machine cannot move", async () => {
  const views = fixture("settings").resources;
  const { tab, commands, emit } = await openSettings({ replies: replies({ settings_resources_open: views.reading }) });
  await tab.locator(".settings-tab[data-tab=resources]").click();
  await tab.locator(".res-main").filter({ hasText: "Reading config.toml…" }).waitFor();
  assert.equal(await tab.locator(".res-actions").count(), 0);

  // Two titles are joined as a list, and the banner's action restarts the machine.
  await emit("settingsResources", views.restart);
  const banner = tab.locator(".banner-item").filter({ hasText: "Restart to apply" });
  await banner.waitFor();
  assert.equal(await banner.locator(".banner-text").textContent(), "Restart to apply: CPUs for containers and Memory for containers.");
  await banner.locator(".btn").click();
  assert.deepEqual((await commands("run_action")).map((c) => c.args.action), ["vm.restart"]);

  await emit("settingsResources", views.failed);
  await tab.locator(".banner-item.error").filter({ hasText: views.failed.failure }).waitFor();
  await tab.locator(".res-error[role=alert]").filter({ hasText: "Containers could not start with this value." }).waitFor();

  await emit("settingsResources", views.refused);
  await tab.locator(".res-slider[data-key=cpus] .res-error").filter({ hasText: "6 is more than this machine's 4 processors" }).waitFor();
  await tab.locator(".banner-item").filter({ hasText: views.refused.notice.text }).waitFor();

  await emit("settingsResources", views.invalid);
  const fix = tab.locator(".res-fix");
  await fix.waitFor();
  assert.equal(await fix.locator(".setting-title").textContent(), views.invalid.fix.title);
  assert.equal(await tab.locator(".res-main .setting-description").textContent(), views.invalid.note);
  await tab.locator(".banner-item.error").filter({ hasText: views.invalid.problem }).waitFor();
  await fix.locator("input[type=range]").fill("4");
  await fix.locator(".res-save").click();
  assert.deepEqual((await commands("settings_resources_set")).map((c) => c.args), [{ key: "memory_gib", value: 4 }]);
  assert.equal((await commands("settings_resources_apply")).length, 1);

  await emit("settingsResources", views.no_limits);
  await tab.locator(".res-unavailable").first().waitFor();
  assert.equal(await tab.locator(".res-main input[type=range]").count(), 0);
  assert.equal(await tab.locator(".res-unavailable").first().textContent(), views.no_limits.card.cpus.unavailable);
});

for (const [name, colorScheme, suffix] of [["light-en-US", "light", ""], ["dark-en-US", "dark", ""], ["light-ja", "light", ".ja"]]) {
  test(`screenshots of both tabs, ${name}`, async () => {
    const views = fixture(`settings${suffix}`);
    const { tab, problems } = await openSettings({
      replies: replies({ language: suffix ? suffix.slice(1) : "en-US", updates_snapshot: views.updates.ready, settings_resources_open: views.resources.restart }, suffix),
      colorScheme,
    });
    await tab.locator(".updates-install").waitFor();
    await tab.evaluate(() => document.fonts.ready);
    const general = join(out, `settings-general-${name}.png`);
    await tab.screenshot({ path: general });
    await tab.locator(".settings-tab[data-tab=resources]").click();
    await tab.locator(".res-main .res-slider").first().waitFor();
    await tab.locator(".banner-item").first().waitFor();
    const resources = join(out, `settings-resources-${name}.png`);
    await tab.screenshot({ path: resources });
    for (const path of [general, resources]) assert.ok(statSync(path).size > 10000, path);
    assert.deepEqual(problems, []);
  });
}
