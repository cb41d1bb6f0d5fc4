// The tray panel's page in Chromium with the bridge double.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launch, openPage } from "./page_double.mjs";
import { fixture } from "./fixtures.mjs";

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

const open = (vm, extra = {}) =>
  openPage(browser, "panel.html", { replies: { language: "en-US", theme_material: null, panel_snapshot: vm, panel_resize: null, panel_action: null, keyboard_shortcut: null }, viewport: { width: 360, height: 900 }, ...extra });
const actions = async (commands) => (await commands("panel_action")).map((c) => c.args.action);

test("the panel lists the running containers and turns every click into one panel action", async () => {
  const vm = fixture("panel");
  const { tab, commands, problems } = await open(vm);
  await tab.locator(".panel-row").first().waitFor();
  const rows = vm.running.groups.flatMap((g) => g.rows);
  assert.equal(await tab.locator(".panel-row").count(), rows.length);
  assert.equal(await tab.locator(".tile").count(), vm.tiles.length);
  assert.equal(await tab.locator(".banner-row").count(), vm.banner.length);
  for (const [i, row] of rows.entries()) {
    const port = tab.locator(".panel-row").nth(i).locator(".panel-row-port");
    assert.equal(await port.count(), row.chip ? 1 : 0);
    if (row.chip) assert.equal((await port.textContent()).includes(`+${row.more}`), row.more > 0);
  }
  await tab.locator(".panel-row").first().click();
  await tab.locator(".header-link").first().click();
  await tab.locator(".section-header").click();
  if (vm.running.more > 0) await tab.locator(".show-more").click();
  await tab.locator(".quick-row").first().click();
  await tab.locator(".panel-quit .quick-row").click();
  const expected = [`select:${rows[0].id}`, "open", "open", ...(vm.running.more > 0 ? ["expand"] : []), vm.quick_actions[0].action, vm.quit.action];
  assert.deepEqual(await actions(commands), expected);

  await tab.keyboard.press("Control+k");
  await tab.keyboard.press("Control+q");
  await tab.keyboard.press("Control+Shift+S");
  await tab.keyboard.press("Escape");
  assert.deepEqual((await commands("keyboard_shortcut")).map((c) => c.args.action), ["quit", "stopAllContainers"]);
  assert.equal((await actions(commands)).pop(), "close");
  assert.deepEqual(problems, []);
});

test("the panel reports its height whenever it changes", async () => {
  const vm = fixture("panel");
  const { tab, commands, emit } = await open(vm);
  await tab.locator(".panel-row").first().waitFor();
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "panel_resize"));
  const height = async () => tab.locator(".panel").evaluate((e) => Math.ceil(e.getBoundingClientRect().height));
  const reported = async () => (await commands("panel_resize")).map((c) => c.args.height);
  assert.equal((await reported()).pop(), await height());
  const stopped = structuredClone(vm);
  stopped.tiles = null;
  stopped.banner = [];
  stopped.running = { count: 0, groups: [], more: 0 };
  stopped.header = { ...vm.header, start: true, label: "Containers are stopped", running: null, projects: null, dot: "stopped" };
  const reportsBefore = (await reported()).length;
  await emit("panel", stopped);
  await tab.waitForFunction((n) => window.__sent.filter((m) => m.cmd === "panel_resize").length > n, reportsBefore);
  assert.equal((await reported()).pop(), await height());
  assert.equal(await tab.locator(".panel-tiles").count(), 0);
  assert.equal(await tab.locator(".panel-banner").count(), 0);
  assert.equal(await tab.locator(".panel-header-links").count(), 0);
  await tab.locator(".panel-start").click();
  assert.equal((await actions(commands)).pop(), "vm.start");

  const empty = structuredClone(stopped);
  empty.tiles = [];
  empty.header = { ...vm.header, start: false, projects: "" };
  await emit("panel", empty);
  await tab.locator(".panel-tiles").waitFor();
  assert.equal(await tab.locator(".tile").count(), 0);
  assert.equal(await tab.locator(".panel-tiles").evaluate((e) => e.getBoundingClientRect().height), 68);
  assert.equal(await tab.locator(".panel-header-links").count(), 0, "no links without a projects text");
});

test("without a snapshot the panel stays empty until the first view arrives", async () => {
  const vm = fixture("panel");
  const { tab, emit } = await openPage(browser, "panel.html", { replies: { language: "en-US", theme_material: null, panel_snapshot: { __error: "no" }, panel_resize: null } });
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "panel_snapshot"));
  assert.equal(await tab.locator(".panel-header").count(), 0);
  await emit("panel", vm);
  await tab.locator(".panel-header").waitFor();
});
