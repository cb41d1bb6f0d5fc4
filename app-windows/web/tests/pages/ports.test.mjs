// The ports page in Chromium with the bridge double, drawn from views recorded from the native
// resources state: groups, rows, chips and their clicks, filters, folding, the compact layout, and
// screenshots (light, dark, Japanese) kept as artefacts.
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

const PORTS_ENTRY = 5;

function replies(view, locale = "en-US") {
  const suffix = locale === "en-US" ? "" : `.${locale}`;
  const answers = {
    language: locale, theme_material: null, snapshot: fixture(`snapshot${suffix}`), run_window_opened: null,
    resources_show: null, resources_select: null, resources_row_menu: null, resources_copy: null, ports_set: null,
    ports_toggle: null, ports_stop_all: null, action: null, open_url: null,
  };
  return (name, args) => (name === "resources_snapshot" ? (args.page === "ports" ? view : { __error: "no such page" }) : answers[name]);
}

async function openPorts(view, options = {}) {
  const opened = await openPage(browser, "index.html", { replies: replies(view, options.locale), ...options });
  await opened.tab.locator(".row").first().waitFor();
  await opened.tab.locator(".sidebar-row").nth(PORTS_ENTRY).click();
  await opened.tab.locator('.resource-page[data-page="ports"]').waitFor();
  return opened;
}

const argsOf = async (commands, name) => (await commands(name)).map((c) => c.args);
const allRows = (vm) => vm.groups.flatMap((g) => [...g.rows, ...g.worktrees.flatMap((w) => w.rows)]);

test("the ports page draws its groups and rows, and sends chips, rows, stop, filters and folds", async () => {
  const views = fixture("resources");
  const vm = views.ports;
  const { tab, commands, emit, problems } = await openPorts(vm);
  await tab.locator(".ports-row").first().waitFor();
  assert.deepEqual(await tab.locator(".ports-group-title").allTextContents(), vm.groups.map((g) => g.title));
  assert.deepEqual(await tab.locator(".ports-title").allTextContents(), allRows(vm).map((r) => r.title));
  assert.equal(await tab.locator(".ports-group-header").first().getAttribute("aria-expanded"), "true");
  // Only the first chip of a row is drawn; the rest are summed up.
  const rows = allRows(vm);
  const several = rows.findIndex((r) => r.more);
  assert.ok(several >= 0, "the recorded containers have a row with several ports");
  const row = tab.locator(".ports-row").nth(several);
  assert.equal(await row.locator(".chip-port").count(), 1);
  assert.equal(await row.locator(".chip-port").textContent(), rows[several].chips[0].port);
  assert.equal(await row.locator(".ports-more .chip").textContent(), rows[several].more);
  assert.equal(await row.locator(".ports-more").getAttribute("title"), rows[several].more_help);

  // A chip opens or copies and selects its row; the stop button stops without selecting.
  await row.locator(".binding").click();
  await row.locator(".ports-stop").click();
  await row.click({ button: "right" });
  const first = rows[several].chips[0].click;
  if (first.kind === "open") assert.deepEqual(await argsOf(commands, "open_url"), [{ url: first.value }]);
  else assert.deepEqual(await argsOf(commands, "resources_copy"), [{ text: first.value }]);
  assert.deepEqual(await argsOf(commands, "action"), [{ action: "container.stop", target: rows[several].id }]);
  assert.deepEqual(await argsOf(commands, "resources_select"), [
    { page: "ports", id: rows[several].id }, { page: "ports", id: rows[several].id },
  ]);
  assert.deepEqual(await argsOf(commands, "resources_row_menu"), [{ page: "ports", id: rows[several].id }]);

  await tab.locator(".filter-chip").nth(1).click();
  await tab.locator(".search-field input").fill("web");
  await tab.locator(".ports-group-header").last().click();
  await tab.locator(".ports-stop-all").click();
  assert.deepEqual(await argsOf(commands, "ports_set"), [{ filter: "exposed" }, { search: "web" }]);
  assert.deepEqual(await argsOf(commands, "ports_toggle"), [{ group: vm.groups.at(-1).id }]);
  assert.equal((await commands("ports_stop_all")).length, 1);
  assert.equal(await tab.locator(".filter-chip .count-pill").textContent(), String(vm.chips[1].count));

  // An event replaces the view: a folded group shows no rows, the selection is marked.
  await emit("resources:ports", views.ports_selected);
  await tab.locator(".ports-row.selected").waitFor();
  const folded = views.ports_selected.groups.find((g) => g.collapsed);
  assert.equal(await tab.locator(`.ports-card[data-group="${folded.id}"] .ports-row`).count(), 0);
  assert.equal(await tab.locator(`.ports-card[data-group="${folded.id}"] .ports-group-header`).getAttribute("aria-expanded"), "false");
  assert.deepEqual(problems, []);
});

test("the empty states, the clear button and the engine-not-ready view", async () => {
  const views = fixture("resources");
  const { tab, commands, emit } = await openPorts(views.ports_no_match);
  await tab.locator(".ports-empty").waitFor();
  assert.equal(await tab.locator(".ports-empty .t-empty-title").textContent(), views.ports_no_match.empty.title);
  assert.equal(await tab.locator(".ports-empty .empty-body").count(), 0, "no body when filtered");
  await tab.locator(".ports-empty .btn").click();
  assert.deepEqual(await argsOf(commands, "ports_set"), [{ filter: "all", search: "" }]);
  await emit("resources:ports", views.ports_not_ready);
  await tab.locator(".ports-empty .t-empty-title", { hasText: views.ports_not_ready.empty.title }).waitFor();
  assert.equal(await tab.locator(".ports-stop-all").isDisabled(), true);
  assert.equal(await tab.locator(".ports-row").count(), 0);
});

test("below 562 pixels a row shows its compact line and chips without their addresses", async () => {
  const vm = fixture("resources").ports;
  const rows = allRows(vm);
  const { tab } = await openPorts(vm, { viewport: { width: 1280, height: 800 } });
  await tab.locator(".ports-row").first().waitFor();
  assert.equal(await tab.locator(".ports-row").first().locator(".ports-subtitle").textContent(), rows[0].subtitle);
  assert.equal(await tab.locator(".ports-row .chip-bind").count() > 0, true);
  // The page's width is the window's less the sidebar: narrow the window until the page is compact.
  await tab.setViewportSize({ width: 760, height: 800 });
  await tab.locator(".ports-page.compact").waitFor();
  const width = await tab.locator(".ports-page").evaluate((el) => el.getBoundingClientRect().width);
  assert.ok(width < 562, `page ${width}px`);
  assert.equal(await tab.locator(".ports-row").first().locator(".ports-subtitle").textContent(), rows[0].compact_line);
  assert.equal(await tab.locator(".ports-row .chip-bind").count(), 0);
  assert.equal(await tab.locator(".ports-status").count(), 0);
  await tab.screenshot({ path: join(out, "ports-narrow.png") });
});

// The recorded repository has one checkout with containers, whose strip the native side leaves out;
// shown, it draws the strip and its branch pill.
const withWorktreeStrips = (vm) => ({ ...vm, groups: vm.groups.map((g) => ({ ...g, show_worktrees: g.worktrees.length > 0 })) });

// The sizes the page is laid out with, measured as drawn: [selector, width or height, expected].
const PORTS_SIZES = [
  [".ports-group-header", "height", 52],
  [".ports-group-disclosure", "width", 22],
  [".ports-group-glyph", "width", 34],
  [".ports-row", "height", 52],
  [".ports-mark", "width", 44],
  [".ports-status", "width", 112],
  [".ports-row-chips", "width", 212],
  [".ports-trailing", "width", 40],
  [".ports-worktree", "height", 30],
  [".ports-worktree-branch", "height", 18],
  [".ports-stop-all", "height", 26],
  [".ports-stop-square", "width", 8],
];

test("the ports page's groups, rows, strips and buttons keep their sizes; a row's stop button shows only under the pointer", async () => {
  const vm = withWorktreeStrips(fixture("resources").ports);
  const { tab, problems } = await openPorts(vm, { viewport: { width: 1280, height: 800 } });
  await tab.locator(".ports-worktree").first().waitFor();
  const measured = [];
  for (const [css, what] of PORTS_SIZES) {
    measured.push([css, what, await tab.locator(css).first().evaluate((el, w) => el.getBoundingClientRect()[w], what)]);
  }
  assert.deepEqual(measured, PORTS_SIZES);
  const row = tab.locator(".ports-row").first();
  const style = (css, prop) => row.locator(css).evaluate((el, p) => getComputedStyle(el)[p], prop);
  assert.equal(await style(".ports-name", "minWidth"), "90px");
  assert.equal(await style(".ports-status", "marginLeft"), "8px");
  assert.equal(await tab.locator(".ports-stop-all").evaluate((el) => getComputedStyle(el).fontSize), "12px");
  const header = tab.locator(".ports-group-header").first();
  assert.deepEqual(await header.evaluate((el) => [getComputedStyle(el).paddingLeft, getComputedStyle(el).paddingRight]), ["14px", "16px"]);
  assert.equal(await row.evaluate((el) => getComputedStyle(el).paddingRight), "16px");

  // The stop button: out of sight until the pointer is over its row, then there at once (the
  // opacity does not animate).
  await tab.mouse.move(5, 5);
  assert.equal(await style(".ports-stop", "opacity"), "0");
  await row.hover();
  assert.equal(await style(".ports-stop", "opacity"), "1");
  await tab.locator(".ports-row").nth(1).hover();
  assert.equal(await style(".ports-stop", "opacity"), "0");
  // Narrow, the port cell takes what its chips need.
  await tab.setViewportSize({ width: 760, height: 800 });
  await tab.locator(".ports-page.compact").waitFor();
  const chips = await row.locator(".ports-row-chips").evaluate((el) => [el.getBoundingClientRect().width, el.scrollWidth]);
  assert.ok(chips[0] < 212 && Math.abs(chips[0] - chips[1]) < 1, String(chips));
  assert.deepEqual(problems, []);
});

for (const [name, colorScheme, locale] of [["light", "light", "en-US"], ["dark", "dark", "en-US"], ["ja", "light", "ja"]]) {
  test(`screenshot of the ports page, ${name}`, async () => {
    const views = fixture(locale === "en-US" ? "resources" : `resources.${locale}`);
    const { tab, problems } = await openPorts(withWorktreeStrips(views.ports_selected), { locale, viewport: { width: 1280, height: 800 }, colorScheme });
    await tab.locator(".ports-row.selected").waitFor();
    await tab.evaluate(() => document.fonts.ready);
    const path = join(out, `ports-${name}.png`);
    await tab.screenshot({ path });
    assert.ok(statSync(path).size > 10000);
    assert.deepEqual(problems, []);
  });
}
