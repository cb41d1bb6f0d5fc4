// The disk page in Chromium with the bridge double, drawn from views recorded from the native
// resources state: the usage table and bar, the cards, loading, failures and Refresh, and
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

const DISK_ENTRY = 4;

function replies(view, locale = "en-US") {
  const suffix = locale === "en-US" ? "" : `.${locale}`;
  const answers = {
    language: locale, theme_material: null, snapshot: fixture(`snapshot${suffix}`), run_window_opened: null,
    resources_show: null, resources_header_menu: null, disk_refresh: null,
  };
  return (name, args) => (name === "resources_snapshot" ? (args.page === "disk" ? view : { __error: "no such page" }) : answers[name]);
}

async function openDisk(view, options = {}) {
  const opened = await openPage(browser, "index.html", { replies: replies(view, options.locale), ...options });
  await opened.tab.locator(".row").first().waitFor();
  await opened.tab.locator(".sidebar-row").nth(DISK_ENTRY).click();
  await opened.tab.locator('.resource-page[data-page="disk"]').waitFor();
  return opened;
}

test("the disk page draws its rows, bar and cards, reports itself shown and measures again on Refresh", async () => {
  const views = fixture("resources");
  const vm = views.disk;
  const { tab, commands, emit, problems } = await openDisk(vm);
  await tab.locator(".disk-row[data-kind]").first().waitFor();
  assert.deepEqual(await tab.locator(".disk-row[data-kind] .t-row-title").allTextContents(), vm.rows.map((r) => r.title));
  assert.deepEqual(await tab.locator(".disk-row[data-kind] .disk-num:nth-child(4)").allTextContents(), vm.rows.map((r) => r.size_text));
  assert.deepEqual(await tab.locator(".disk-header .disk-num").allTextContents(), [vm.header.total, vm.header.active, vm.header.size, vm.header.reclaimable]);
  assert.equal(await tab.locator(".disk-total").textContent(), vm.total);
  assert.equal(await tab.locator(".disk-updated").getAttribute("title"), vm.updated_help);
  assert.equal(await tab.locator('.disk-card[data-card="data_disk"] .disk-card-value').textContent(), vm.data_disk.value);
  assert.equal(await tab.locator('.disk-card[data-card="host_free"] .disk-card-value').textContent(), vm.host_free.value);
  // One segment per row with a size, in proportion to the sum.
  const sum = vm.rows.reduce((s, r) => s + r.size, 0);
  const bar = await tab.locator(".disk-bar").evaluate((el) => el.getBoundingClientRect().width);
  const widths = await tab.locator(".disk-bar-segment").evaluateAll((els) => els.map((el) => el.getBoundingClientRect().width));
  assert.equal(widths.length, vm.rows.filter((r) => r.size > 0).length);
  // The segments share what the 2 px gaps between them leave of the bar.
  const room = bar - 2 * (widths.length - 1);
  widths.forEach((w, i) => assert.ok(Math.abs(w - (room * vm.rows[i].size) / sum) < 1.5, `segment ${i}: ${w}`));

  await tab.locator(".disk-refresh").click();
  assert.equal((await commands("disk_refresh")).length, 1);
  assert.deepEqual((await commands("resources_show")).map((c) => c.args), [{ page: "disk", shown: true }]);

  // A failure after a report keeps the rows and shows the error; loading shows the spinner.
  await emit("resources:disk", views.disk_failed_after);
  await tab.locator(".disk-error").waitFor();
  assert.equal(await tab.locator(".disk-error").textContent(), views.disk_failed_after.error);
  assert.equal(await tab.locator(".disk-row[data-kind]").count(), 4);
  assert.equal(await tab.locator(".resource-header-actions .resource-spinner").count(), 1);
  assert.deepEqual(problems, []);
});

test("before any report: a spinner while measuring, the unavailable text after a failure", async () => {
  const views = fixture("resources");
  const { tab, emit } = await openDisk(views.disk_loading);
  await tab.locator(".disk-usage-card .resource-spinner").waitFor();
  assert.equal(await tab.locator(".disk-row[data-kind]").count(), 0);
  assert.equal(await tab.locator('.disk-card[data-card="data_disk"] .disk-card-detail').textContent(), views.disk_loading.data_disk.detail);
  await emit("resources:disk", views.disk_failed);
  await tab.locator(".disk-unavailable").waitFor();
  assert.equal(await tab.locator(".disk-unavailable").textContent(), views.disk_failed.unavailable);
  assert.equal(await tab.locator(".disk-usage-card .resource-spinner").count(), 0);
});

test("tiny shares still get a segment two pixels wide; rows without size get none", async () => {
  const vm = fixture("resources").disk;
  const rows = [
    { ...vm.rows[0], size: 0 },
    { ...vm.rows[1], size: 10 * 2 ** 30 },
    { ...vm.rows[2], size: 30 * 2 ** 30 },
    { ...vm.rows[3], size: 1 },
  ];
  const { tab } = await openDisk({ ...vm, rows });
  await tab.locator(".disk-bar-segment").first().waitFor();
  const bar = await tab.locator(".disk-bar").evaluate((el) => el.getBoundingClientRect().width);
  const widths = await tab.locator(".disk-bar-segment").evaluateAll((els) => els.map((el) => el.getBoundingClientRect().width));
  assert.equal(widths.length, 3);
  // What the two gaps and the 2 px segment leave is shared 25 % and 75 %.
  const room = bar - 2 * 2 - 2;
  assert.ok(Math.abs(widths[0] - room * 0.25) < 1.5 && Math.abs(widths[1] - room * 0.75) < 1.5, String(widths));
  assert.equal(widths[2], 2);
});

// The sizes the page is laid out with, measured as drawn: [selector, width or height, expected].
const DISK_SIZES = [
  [".disk-header", "height", 30],
  [".disk-row[data-kind]", "height", 40],
  [".disk-swatch", "width", 7],
  [".disk-swatch", "height", 7],
  [".disk-header .disk-num:nth-child(2)", "width", 56],
  [".disk-header .disk-num:nth-child(3)", "width", 56],
  [".disk-header .disk-num:nth-child(4)", "width", 84],
  [".disk-header .disk-num:nth-child(5)", "width", 128],
  [".disk-bar", "height", 8],
];

test("the disk page keeps its sizes: scroller and card spacing, the head, the rows, the header row, the bar's gaps", async () => {
  const vm = fixture("resources").disk;
  const { tab, problems } = await openDisk(vm, { viewport: { width: 1280, height: 800 } });
  await tab.locator(".disk-row[data-kind]").first().waitFor();
  const measured = [];
  for (const [css, what] of DISK_SIZES) {
    measured.push([css, what, await tab.locator(css).first().evaluate((el, w) => el.getBoundingClientRect()[w], what)]);
  }
  assert.deepEqual(measured, DISK_SIZES);
  const style = (css, ...props) => tab.locator(css).first().evaluate((el, ps) => ps.map((p) => getComputedStyle(el)[p]), props);
  assert.deepEqual(await style(".disk-scroller", "rowGap", "paddingTop", "paddingRight", "paddingBottom", "paddingLeft"), ["14px", "0px", "16px", "16px", "16px"]);
  assert.deepEqual(await style(".disk-head", "columnGap", "paddingTop", "paddingLeft"), ["14px", "14px", "14px"]);
  assert.deepEqual(await style(".disk-total", "fontSize", "fontWeight"), ["18px", "600"]);
  assert.deepEqual(await style(".disk-header", "textTransform", "letterSpacing"), ["uppercase", "0.6px"]);
  assert.deepEqual(await style(".disk-row[data-kind]", "paddingLeft", "paddingRight"), ["14px", "14px"]);
  assert.deepEqual(await style(".disk-bar", "marginLeft", "marginRight", "marginBottom", "borderRadius"), ["14px", "14px", "12px", "4px"]);
  // Segments 2 px apart, together filling the bar.
  const segments = await tab.locator(".disk-bar-segment").evaluateAll((els) => els.map((el) => [el.getBoundingClientRect().left, el.getBoundingClientRect().right]));
  const bar = await tab.locator(".disk-bar").evaluate((el) => [el.getBoundingClientRect().left, el.getBoundingClientRect().right]);
  for (let i = 1; i < segments.length; i++) assert.ok(Math.abs(segments[i][0] - segments[i - 1][1] - 2) < 0.5, `gap before segment ${i}`);
  assert.ok(Math.abs(segments[0][0] - bar[0]) < 0.5 && Math.abs(segments.at(-1)[1] - bar[1]) < 1, JSON.stringify({ segments, bar }));
  assert.deepEqual(await style(".disk-cards", "columnGap"), ["12px"]);
  assert.deepEqual(problems, []);
});

for (const [name, colorScheme, locale] of [["light", "light", "en-US"], ["dark", "dark", "en-US"], ["ja", "light", "ja"]]) {
  test(`screenshot of the disk page, ${name}`, async () => {
    const views = fixture(locale === "en-US" ? "resources" : `resources.${locale}`);
    const { tab, problems } = await openDisk(views.disk, { locale, viewport: { width: 1280, height: 800 }, colorScheme });
    await tab.locator(".disk-row[data-kind]").first().waitFor();
    await tab.evaluate(() => document.fonts.ready);
    const path = join(out, `disk-${name}.png`);
    await tab.screenshot({ path });
    // A column title its narrow column shortens (Japanese "Active") keeps its whole text as a tooltip.
    const shortened = await tab.locator(".disk-num").evaluateAll((els) => els.filter((e) => e.scrollWidth > e.clientWidth && !e.title).map((e) => e.textContent));
    assert.deepEqual(shortened, []);
    assert.ok(statSync(path).size > 10000);
    assert.deepEqual(problems, []);
  });
}
