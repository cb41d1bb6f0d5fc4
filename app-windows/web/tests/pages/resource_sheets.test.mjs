// The resource pages' More button and their removal, prune and create sheets in Chromium with the
// bridge double, over views and sheet texts recorded from the native side; screenshots of the
// removal and prune sheets (light, dark, Chinese) kept as artefacts. The confirming buttons arm
// on the page's own clock, which the tests move.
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

const SIDEBAR = { images: 1, volumes: 2, networks: 3 };

// `answers` holds a reply, or a function of the arguments, per command; snapshots come from `views`.
async function openSheets(page, views, answers, { locale = "en-US", ...options } = {}) {
  const suffix = locale === "en-US" ? "" : `.${locale}`;
  const base = {
    language: locale, theme_material: null, snapshot: fixture(`snapshot${suffix}`), run_window_opened: null,
    resources_show: null, resources_set: null, resources_select: null, resources_row_menu: null,
    resources_header_menu: null, resources_pull_reset: null,
  };
  const all = { ...base, ...answers };
  const replies = (name, args) => {
    if (name === "resources_snapshot") return views[args.page] ?? { __error: "no such page" };
    return typeof all[name] === "function" ? all[name](args) : all[name];
  };
  const opened = await openPage(browser, "index.html", { replies, clock: true, ...options });
  await opened.tab.locator(".row").first().waitFor();
  await opened.tab.locator(".sidebar-row").nth(SIDEBAR[page]).click();
  await opened.tab.locator(`.resource-page[data-page="${page}"] .resource-row`).first().waitFor();
  return opened;
}

const argsOf = async (commands, name) => (await commands(name)).map((c) => c.args);
// Lets the page take in replies already handed to it.
const settle = (tab) => tab.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));

test("More asks for the page's menu; a removal asks first, is armed after half a second and sends the force box", async () => {
  const views = fixture("resources");
  const sheets = fixture("resource_sheets");
  const refusals = ["image is in use by a stopped container 1f2e"];
  const { tab, commands, emit, problems } = await openSheets("images", views, {
    resources_removal: sheets.removal_image,
    resources_remove: () => (refusals.length ? { __error: refusals.shift() } : null),
  });
  await tab.locator('.page-header-actions .icon-btn[aria-label="More"]').click();
  assert.deepEqual(await argsOf(commands, "resources_header_menu"), [{ page: "images" }]);

  const request = { page: "images", sheet: "remove", target: sheets.removal_image_target };
  const sheet = tab.locator(".sheet");
  await emit("resources:sheet", request);
  await sheet.locator(".sheet-text").waitFor();
  assert.deepEqual(await argsOf(commands, "resources_removal"), [{ page: "images", target: request.target }]);
  assert.equal(await sheet.locator(".sheet-title").textContent(), sheets.removal_image.title);
  assert.equal(await sheet.locator(".sheet-text").textContent(), sheets.removal_image.text);
  assert.equal(await sheet.locator(".sheet-check").textContent(), sheets.removal_image.force);
  assert.ok(await sheet.locator(".sheet-check input").evaluate((el) => el === document.activeElement), "the force box has the focus");

  // Enter never confirms: it cancels.
  await tab.keyboard.press("Enter");
  assert.equal(await sheet.count(), 0);

  // Before half a second has passed a click does nothing (the two removals below are all there is).
  await emit("resources:sheet", request);
  await sheet.locator(".sheet-confirm").click();
  await sheet.locator(".sheet-check input").check();
  await tab.clock.runFor(500);
  await sheet.locator(".sheet-confirm.armed").click();
  // The engine's refusal shows in the sheet, which stays to be tried again.
  await sheet.locator(".sheet-error").filter({ hasText: "image is in use by a stopped container 1f2e" }).waitFor();
  assert.equal(await sheet.locator(".sheet-confirm").isDisabled(), false);
  await sheet.locator(".sheet-confirm").click();
  await sheet.waitFor({ state: "detached" });
  assert.deepEqual(await argsOf(commands, "resources_remove"), [
    { page: "images", target: request.target, force: true },
    { page: "images", target: request.target, force: true },
  ]);
  assert.deepEqual(problems, []);
});

test("Delete on a removable item opens its removal; a sheet without force sends force false", async () => {
  const views = fixture("resources");
  const sheets = fixture("resource_sheets");
  const item = views.volumes.items.find((i) => i.removable);
  const { tab, commands, emit } = await openSheets("volumes", views, {
    resources_removal: sheets.removal_volume,
    resources_remove: null,
  });
  await emit("resources:volumes", { ...views.volumes, items: views.volumes.items.map((i) => ({ ...i, selected: i.id === item.id })) });
  await tab.locator(".resource-row.selected").waitFor();
  await tab.locator(".resource-scroller").focus();
  await tab.keyboard.press("Delete");
  const sheet = tab.locator(".sheet");
  await sheet.locator(".sheet-text").waitFor();
  assert.deepEqual(await argsOf(commands, "resources_removal"), [{ page: "volumes", target: item.remove_target }]);
  assert.equal(await sheet.locator(".sheet-check").count(), 0);
  assert.ok(await sheet.locator("button.default").evaluate((el) => el === document.activeElement), "Cancel has the focus");
  await tab.clock.runFor(500);
  await sheet.locator(".sheet-confirm.armed").click();
  await sheet.waitFor({ state: "detached" });
  assert.deepEqual(await argsOf(commands, "resources_remove"), [{ page: "volumes", target: item.remove_target, force: false }]);
});

test("the prune sheet is asked again for every change of its options, drops stale replies and shows the report", async () => {
  const views = fixture("resources");
  const sheets = fixture("resource_sheets");
  let release;
  const held = new Promise((resolve) => (release = resolve));
  let staleAnswered;
  const stale = new Promise((resolve) => (staleAnswered = resolve));
  const { tab, commands, emit } = await openSheets("images", views, {
    resources_prune_sheet: async ({ kind, options }) => {
      if (kind === "volumes") return sheets.prune_volumes;
      if (options.all) return sheets.prune_images_all;
      if (options.labels === "env") {
        await held;  // answered only after the next question was
        staleAnswered();
        return sheets.prune_images;
      }
      return options.labels === "env=dev" ? sheets.prune_images_labelled : sheets.prune_images;
    },
    resources_prune: ({ kind }) => (kind === "volumes" ? { __error: sheets.volume_prune_refusal } : sheets.prune_report),
  });
  const sheet = tab.locator(".sheet");
  await emit("resources:sheet", { page: "images", sheet: "prune", target: "" });
  await sheet.locator(".sheet-text").waitFor();
  assert.equal(await sheet.locator(".sheet-title").textContent(), sheets.prune_images.title);
  assert.equal(await sheet.locator(".sheet-text").textContent(), sheets.prune_images.text);
  assert.equal(await sheet.locator(".sheet-check").textContent(), sheets.prune_images.all);
  assert.deepEqual(await sheet.locator(".sheet-label").allTextContents(), ["Older than", "Labels"]);

  const labels = sheet.locator(".sheet-input").nth(1);
  await labels.fill("env");
  await labels.fill("env=dev");
  await sheet.locator(".sheet-text").filter({ hasText: "labelled" }).waitFor();
  release();
  await stale;
  await settle(tab);
  await settle(tab);
  assert.equal(await sheet.locator(".sheet-text").textContent(), sheets.prune_images_labelled.text, "the stale reply is dropped");

  await sheet.locator(".sheet-check input").check();
  await sheet.locator(".sheet-text").filter({ hasText: sheets.prune_images_all.text.split("\n")[0] }).waitFor();
  assert.deepEqual((await argsOf(commands, "resources_prune_sheet")).map((a) => a.options), [
    { all: false, until: "", labels: "" },
    { all: false, until: "", labels: "env" },
    { all: false, until: "", labels: "env=dev" },
    { all: true, until: "", labels: "env=dev" },
  ]);
  await tab.keyboard.press("Enter");  // on the check box: cancels, as Escape would
  assert.equal(await sheet.count(), 0);
  assert.equal((await commands("resources_prune")).length, 0);

  await emit("resources:sheet", { page: "images", sheet: "prune", target: "" });
  await sheet.locator(".sheet-check input").check();
  await sheet.locator(".sheet-text").filter({ hasText: sheets.prune_images_all.text.split("\n")[0] }).waitFor();
  await tab.clock.runFor(500);
  await sheet.locator(".sheet-confirm.armed").click();
  await sheet.locator(".sheet-report").filter({ hasText: sheets.prune_report }).waitFor();
  assert.deepEqual(await sheet.locator(".sheet-buttons .btn").allTextContents(), ["Done"]);
  assert.deepEqual((await argsOf(commands, "resources_prune")).at(-1), { kind: "images", options: { all: true, until: "", labels: "" } });
  await tab.keyboard.press("Enter");
  assert.equal(await sheet.count(), 0);

  // Volumes: no age field; the refusal of an anonymous-only prune shows in the sheet.
  await emit("resources:sheet", { page: "volumes", sheet: "prune", target: "" });
  await sheet.locator(".sheet-text").waitFor();
  assert.deepEqual(await sheet.locator(".sheet-label").allTextContents(), ["Labels"]);
  await tab.clock.runFor(500);
  await sheet.locator(".sheet-confirm.armed").click();
  await sheet.locator(".sheet-error").filter({ hasText: sheets.volume_prune_refusal }).waitFor();
  assert.equal(await sheet.locator(".sheet-report").count(), 0);
});

test("the create sheet sends the name and labels as typed; a network needs a name, a volume does not", async () => {
  const views = fixture("resources");
  const sheets = fixture("resource_sheets");
  const refusals = [sheets.label_refusal];
  const { tab, commands, emit } = await openSheets("networks", views, {
    resources_create: () => (refusals.length ? { __error: refusals.shift() } : null),
  });
  const sheet = tab.locator(".sheet");
  const create = sheet.locator(".sheet-create");
  await tab.locator(".resource-primary").click();
  await sheet.waitFor();
  assert.equal(await sheet.locator(".sheet-title").textContent(), "New Network");
  assert.equal(await sheet.locator(".sheet-note").first().textContent(), "An IPv4 bridge network; the engine gives it a free subnet.");
  assert.ok(await create.isDisabled());
  await sheet.locator(".sheet-input").first().fill("   ");
  assert.ok(await create.isDisabled(), "blanks only are no name");
  await sheet.locator(".sheet-input").first().fill(" backend ");
  await sheet.locator(".sheet-input").nth(1).fill("env=dev, =x");
  await tab.keyboard.press("Enter");
  await sheet.locator(".sheet-error").filter({ hasText: sheets.label_refusal }).waitFor();
  await sheet.locator(".sheet-input").nth(1).fill("env=dev");
  await create.click();
  await sheet.waitFor({ state: "detached" });
  assert.deepEqual(await argsOf(commands, "resources_create"), [
    { page: "networks", name: " backend ", labels: "env=dev, =x" },
    { page: "networks", name: " backend ", labels: "env=dev" },
  ]);

  // From the volumes page's menu: a volume may be made without a name.
  await emit("resources:sheet", { page: "volumes", sheet: "create", target: "" });
  await sheet.waitFor();
  assert.equal(await sheet.locator(".sheet-title").textContent(), "New Volume");
  assert.equal(await create.isDisabled(), false);
  await create.click();
  await sheet.waitFor({ state: "detached" });
  assert.deepEqual((await argsOf(commands, "resources_create")).at(-1), { page: "volumes", name: "", labels: "" });
});

for (const [name, colorScheme, locale] of [["light", "light", "en-US"], ["dark", "dark", "en-US"], ["zh-Hans", "light", "zh-Hans"]]) {
  test(`screenshots of the removal and prune sheets, ${name}`, async () => {
    const suffix = locale === "en-US" ? "" : `.${locale}`;
    const views = fixture(`resources${suffix}`);
    const sheets = fixture(`resource_sheets${suffix}`);
    const { tab, emit, problems } = await openSheets("images", views, {
      resources_removal: sheets.removal_image,
      resources_prune_sheet: sheets.prune_images_all,
    }, { locale, colorScheme, viewport: { width: 1280, height: 800 } });
    await tab.evaluate(() => document.fonts.ready);
    await emit("resources:sheet", { page: "images", sheet: "remove", target: sheets.removal_image_target });
    await tab.locator(".sheet-check").waitFor();
    const removal = join(out, `images-remove-${name}.png`);
    await tab.screenshot({ path: removal });
    assert.ok(statSync(removal).size > 10000);

    await emit("resources:sheet", { page: "images", sheet: "prune", target: "" });
    await tab.locator(".sheet-text").filter({ hasText: sheets.prune_images_all.text.split("\n")[0] }).waitFor();
    const prune = join(out, `prune-${name}.png`);
    await tab.screenshot({ path: prune });
    assert.ok(statSync(prune).size > 10000);
    assert.deepEqual(problems, []);
  });
}
