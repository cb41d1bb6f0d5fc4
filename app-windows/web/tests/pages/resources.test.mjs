// The images, volumes and networks pages and the pull sheet in Chromium with the bridge double,
// drawn from views recorded from the native resources state, and their screenshots (light, dark,
// Chinese) kept as artefacts.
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

// Replies of the window and of the resource commands; `views` answers each page's snapshot.
function replies(views, { locale = "en-US", extra = {} } = {}) {
  const suffix = locale === "en-US" ? "" : `.${locale}`;
  const answers = {
    language: locale, theme_material: null, snapshot: fixture(`snapshot${suffix}`), run_window_opened: null,
    resources_show: null, resources_set: null, resources_select: null, resources_row_menu: null,
    resources_pull: null, resources_pull_cancel: null, resources_pull_reset: null, ...extra,
  };
  return (name, args) => (name === "resources_snapshot" ? views[args.page] ?? { __error: "no such page" } : answers[name]);
}

async function openResources(page, views, options = {}) {
  const opened = await openPage(browser, "index.html", { replies: replies(views, options), ...options });
  await opened.tab.locator(".row").first().waitFor();
  await opened.tab.locator(".sidebar-row").nth(SIDEBAR[page]).click();
  await opened.tab.locator(`.resource-page[data-page="${page}"]`).waitFor();
  return opened;
}

const argsOf = async (commands, name) => (await commands(name)).map((c) => c.args);
const titles = (tab) => tab.locator(".resource-title").allTextContents();

test("a list page draws its view, follows events, sends the user's choices and reports when it is seen", async () => {
  const views = fixture("resources");
  const { tab, commands, emit, problems } = await openResources("images", views);
  await tab.locator(".resource-row").first().waitFor();
  assert.deepEqual(await titles(tab), views.images.items.map((item) => item.title));
  assert.equal(await tab.locator(".resource-row.first").count(), 1);
  assert.ok(await tab.locator(".resource-scroller").evaluate((el) => el === document.activeElement), "the list has the focus");
  // A row with a second badge puts it on a line of its own; a second tag shows as a "more" pill.
  const dangling = views.images.items.findIndex((item) => item.badges.length > 1);
  assert.equal(await tab.locator(".resource-row").nth(dangling).locator(".resource-badge-line").textContent(), views.images.items[dangling].badges[1].text);
  const tagged = views.images.items.findIndex((item) => item.more);
  assert.equal(await tab.locator(".resource-row").nth(tagged).locator(".resource-more").textContent(), views.images.items[tagged].more);
  assert.deepEqual(await tab.locator(".filter-chip .label").allTextContents(), views.images.chips.map((chip) => chip.title));

  await tab.locator(".filter-chip").nth(2).click();
  await tab.locator(".resource-sort select").selectOption("size");
  await tab.locator(".search-field input").fill("nginx");
  await tab.locator(".resource-row").nth(3).click();
  await tab.locator(".resource-row").nth(4).click({ button: "right" });
  assert.deepEqual(await argsOf(commands, "resources_set"), [
    { page: "images", filter: views.images.chips[2].id },
    { page: "images", sort: "size" },
    { page: "images", search: "nginx" },
  ]);
  assert.deepEqual(await argsOf(commands, "resources_select"), [
    { page: "images", id: views.images.items[3].id },
    { page: "images", id: views.images.items[4].id },
  ]);
  assert.deepEqual(await argsOf(commands, "resources_row_menu"), [{ page: "images", id: views.images.items[4].id }]);

  // An event replaces the whole view.
  await emit("resources:images", views.images_selected);
  const selected = views.images_selected.items.findIndex((item) => item.selected);
  await tab.locator(".resource-row.selected").waitFor();
  assert.equal(await tab.locator(".resource-row").nth(selected).getAttribute("aria-selected"), "true");
  assert.deepEqual(await titles(tab), views.images_selected.items.map((item) => item.title));
  assert.equal(await tab.locator(".resource-sort .popup-value").textContent(), views.images.sorts.find((s) => s.id === "size").title);

  // Another page: the first reports itself hidden, the second shown; events of the first no longer land.
  await tab.locator(".sidebar-row").nth(SIDEBAR.volumes).click();
  await tab.locator('.resource-page[data-page="volumes"] .resource-row').first().waitFor();
  assert.deepEqual(await titles(tab), views.volumes.items.map((item) => item.title));
  await emit("resources:images", views.images);
  assert.equal(await tab.locator(".resource-row").count(), views.volumes.items.length);
  await tab.locator(".sidebar-row").nth(SIDEBAR.networks).click();
  await tab.locator('.resource-page[data-page="networks"] .resource-row').first().waitFor();
  assert.deepEqual(await argsOf(commands, "resources_show"), [
    { page: "images", shown: true }, { page: "images", shown: false },
    { page: "volumes", shown: true }, { page: "volumes", shown: false },
    { page: "networks", shown: true },
  ]);
  // Each page has its own header action.
  assert.equal(await tab.locator(".page-header-actions .resource-primary").getAttribute("title"), "Create a network");
  assert.deepEqual(problems, []);
});

test("arrow keys move the selection within the list; Delete opens nothing for an item that cannot be removed", async () => {
  const views = fixture("resources");
  const { tab, commands, emit } = await openResources("networks", views);
  await tab.locator(".resource-row").first().waitFor();
  const items = views.networks.items;
  const selectedArgs = async () => (await argsOf(commands, "resources_select")).map((a) => a.id);

  // Nothing selected: Down takes the first, Up the last.
  await tab.keyboard.press("ArrowDown");
  await tab.keyboard.press("ArrowUp");
  await tab.waitForFunction(() => window.__sent.filter((m) => m.cmd === "resources_select").length === 2);
  assert.deepEqual(await selectedArgs(), [items[0].id, items.at(-1).id]);

  // From the last item Down stays there; from the first Up stays there.
  const select = (index) => emit("resources:networks", { ...views.networks, items: items.map((item, i) => ({ ...item, selected: i === index })) });
  await select(items.length - 1);
  await tab.locator(`.resource-row:nth-child(${items.length}).selected`).waitFor();
  await tab.keyboard.press("ArrowDown");
  await select(0);
  await tab.locator(".resource-row.first.selected").waitFor();
  await tab.keyboard.press("ArrowUp");
  await tab.keyboard.press("ArrowDown");
  await tab.waitForFunction(() => window.__sent.filter((m) => m.cmd === "resources_select").length === 5);
  assert.deepEqual((await selectedArgs()).slice(2), [items.at(-1).id, items[0].id, items[1].id]);

  // The engine's own networks cannot be removed: the key is taken but no sheet opens.
  const fixed = items.findIndex((item) => !item.removable);
  await select(fixed);
  await tab.locator(`.resource-row:nth-child(${fixed + 1}).selected`).waitFor();
  await tab.keyboard.press("Backspace");
  assert.equal(await tab.locator(".sheet").count(), 0);
  assert.equal(await tab.locator(".search-field input").inputValue(), "");
});

test("the list shows only a spinner while loading, the failure, and the empty states with Clear Filters", async () => {
  const views = fixture("resources");
  const { tab, commands, emit } = await openResources("images", { images: { ...views.images, loading: true } });
  await tab.locator(".resource-spinner").waitFor();
  assert.equal(await tab.locator(".resource-row").count(), 0);
  assert.equal(await tab.locator(".filter-chip").count(), views.images.chips.length, "the filter row stays");

  await emit("resources:images", views.images_failed);
  await tab.locator(".resource-failed").waitFor();
  assert.equal(await tab.locator(".resource-failed .t-empty-title").textContent(), views.images_failed.failed.title);
  assert.equal(await tab.locator(".resource-failed .empty-body").textContent(), views.images_failed.failed.message);

  await emit("resources:images", views.images_no_match);
  await tab.locator(".resource-empty").waitFor();
  assert.equal(await tab.locator(".resource-empty .t-empty-title").textContent(), views.images_no_match.empty.title);
  await tab.locator(".resource-empty .btn", { hasText: "Clear Filters" }).click();
  assert.deepEqual(await argsOf(commands, "resources_set"), [{ page: "images", filter: "all", search: "" }]);

  await tab.locator(".sidebar-row").nth(SIDEBAR.volumes).click();
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "resources_snapshot" && m.args.page === "volumes"));
  await emit("resources:volumes", views.volumes_empty);
  await tab.locator(".resource-empty").waitFor();
  assert.equal(await tab.locator(".resource-empty .btn").count(), 0, "an empty list has nothing to clear");
  assert.equal(await tab.locator(".resource-empty .empty-body").textContent(), views.volumes_empty.empty.body);
});

test("the pull sheet pulls what is typed, shows the progress, cancels, and resets when it closes", async () => {
  const views = fixture("resources");
  const { tab, commands, emit } = await openResources("images", views);
  const sheet = tab.locator(".sheet");
  const pull = sheet.locator(".pull-start");
  const field = sheet.locator(".sheet-input");
  await tab.locator(".resource-primary").click();
  await sheet.waitFor();
  assert.equal(await sheet.locator(".sheet-title").textContent(), "Pull Image");
  assert.ok(await field.evaluate((el) => el === document.activeElement), "the field has the focus");
  assert.ok(await pull.isDisabled());
  await field.fill("   ");
  assert.ok(await pull.isDisabled(), "blanks only are no reference");
  await field.fill(" busybox:1.37 ");
  await tab.keyboard.press("Enter");
  assert.deepEqual(await argsOf(commands, "resources_pull"), [{ reference: " busybox:1.37 " }]);

  // While the registry is contacted the bar sweeps; with layers it fills to the fraction.
  await emit("resources:pull", views.pull_contacting);
  await sheet.locator(".progress-track.indeterminate").waitFor();
  assert.ok(await field.isDisabled());
  assert.ok(await pull.isDisabled());
  await emit("resources:pull", views.pull_progress);
  await sheet.locator(".progress-track:not(.indeterminate)").waitFor();
  assert.equal(await sheet.locator(".progress-fill").evaluate((el) => el.style.width), `${Math.round(views.pull_progress.fraction * 100)}%`);
  assert.equal(await sheet.locator(".pull-status").textContent(), views.pull_progress.status);

  // Escape while pulling cancels the pull and closes the sheet, which resets.
  await tab.keyboard.press("Escape");
  assert.equal(await sheet.count(), 0);
  assert.equal((await commands("resources_pull_cancel")).length, 1);
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "resources_pull_reset"));

  // A failure shows in the error line and Pull tries again; a finished pull offers only Done.
  await tab.locator(".resource-primary").click();
  await sheet.waitFor();
  await emit("resources:pull", views.pull_failed);
  await sheet.locator(".sheet-error").filter({ hasText: views.pull_failed.error }).waitFor();
  await field.fill("busybox:1.37");
  await pull.click();
  await emit("resources:pull", views.pull_done);
  await sheet.locator(".pull-status").filter({ hasText: views.pull_done.status }).waitFor();
  assert.deepEqual(await sheet.locator(".sheet-buttons .btn").allTextContents(), ["Done"]);
  assert.equal(await sheet.locator(".sheet-error").count(), 0);
  await tab.keyboard.press("Enter");
  assert.equal(await sheet.count(), 0);
  assert.equal((await commands("resources_pull")).length, 2);
  assert.equal((await commands("resources_pull_cancel")).length, 1, "a finished pull is not cancelled");
  assert.equal((await commands("resources_pull_reset")).length, 2);

  // The scrim closes it; a sheet request from the native side replaces an open sheet.
  await tab.locator(".resource-primary").click();
  await sheet.waitFor();
  await tab.mouse.click(5, 700);
  assert.equal(await sheet.count(), 0);
  await tab.locator(".resource-primary").click();
  await sheet.waitFor();
  await field.fill("typed before");
  await emit("resources:sheet", { sheet: "pull", page: "images", target: "" });
  await tab.waitForFunction(() => window.__sent.filter((m) => m.cmd === "resources_pull_reset").length === 4);
  assert.equal(await field.inputValue(), "", "the request makes a fresh sheet");
});

for (const [name, colorScheme, locale] of [["light", "light", "en-US"], ["dark", "dark", "en-US"], ["zh-Hans", "light", "zh-Hans"]]) {
  test(`screenshot of the images page and the pull sheet, ${name}`, async () => {
    const views = fixture(locale === "en-US" ? "resources" : `resources.${locale}`);
    const { tab, problems, emit } = await openResources("images", { images: views.images_selected }, {
      locale, viewport: { width: 1280, height: 800 }, colorScheme,
    });
    await tab.locator(".resource-row.selected").waitFor();
    await tab.evaluate(() => document.fonts.ready);
    const page = join(out, `images-${name}.png`);
    await tab.screenshot({ path: page });
    assert.ok(statSync(page).size > 10000);

    await tab.locator(".resource-primary").click();
    await tab.locator(".sheet-input").fill("busybox:1.37");
    await emit("resources:pull", views.pull_progress);
    await tab.locator(".progress-fill").waitFor();
    const sheet = join(out, `pull-${name}.png`);
    await tab.screenshot({ path: sheet });
    assert.ok(statSync(sheet).size > 10000);
    assert.deepEqual(problems, []);
  });
}
