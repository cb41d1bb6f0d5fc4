// The main window's page in Chromium with the bridge double.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";
import { dragDivider, launch, openPage } from "./page_double.mjs";
import { fixture, manyRows } from "./fixtures.mjs";

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

const snapshot = () => fixture("snapshot");
const replies = (snap = snapshot()) => ({ language: "en-US", theme_material: null, snapshot: snap, run_window_opened: null });
const shots = process.env.PEMROW_ARTEFACTS ?? join(tmpdir(), "pemrow-page-screenshots");
mkdirSync(shots, { recursive: true });
const messages = async (locale) =>
  (await import(pathToFileURL(join(process.env.PEMROW_LOCALES, `${locale}.js`)).href)).default.messages;
const keys = (tab) => tab.locator(".list-item").evaluateAll((els) => els.map((e) => e.dataset.key));

test("the list shows projects as cards, then the other containers, and reports the user's choices", async () => {
  const snap = snapshot();
  const { groups, other } = snap.containers;
  const { tab, commands, problems, emit } = await openPage(browser, "index.html", { replies: replies(snap) });
  await tab.locator(".row").first().waitFor();
  const expected = [];
  groups.forEach((g, i) => {
    if (i > 0) expected.push(`gap:${g.project}`);
    expected.push(`group:${g.project}`, ...(g.collapsed ? [] : g.rows.map((r) => `${g.project}:${r.id}`)));
  });
  if (other.length) expected.push(...(expected.length ? ["gap:other"] : []), "other", ...other.map((r) => `other:${r.id}`));
  assert.deepEqual(await keys(tab), expected);
  const selected = [...groups.flatMap((g) => g.rows), ...other].find((r) => r.selected);
  if (selected) assert.equal(await tab.locator(".row.selected .row-title").textContent(), selected.title);

  const first = groups[0];
  const drawnRows = [...groups.flatMap((g) => (g.collapsed ? [] : g.rows)), ...other];
  await tab.locator(".row").nth(1).click();
  await tab.locator(".row").nth(1).click({ button: "right" });
  await tab.locator(".group-header").first().click();
  await tab.locator(".group-header .icon-btn").first().click();
  await tab.locator(".filter-chip").nth(1).click();
  await tab.locator(".search-field input").fill("web");
  await tab.locator(".popup-btn select").selectOption("cpu");
  const sentArgs = (await commands()).filter((c) => !["language", "snapshot", "theme_material", "run_window_opened"].includes(c.cmd));
  assert.deepEqual(sentArgs.map((c) => [c.cmd, c.args]), [
    ["select", { id: drawnRows[1].id }],
    ["row_menu", { id: drawnRows[1].id }],
    ["toggle_group", { project: first.project }],
    ["group_menu", { project: first.project, actions: first.actions }],
    ["set_filter", { filter: "running" }],
    ["set_search", { search: "web" }],
    ["set_sort", { sort: "cpu" }],
  ]);

  // The native side collapses the group: its header stands alone, the next card keeps its gap.
  await emit("containers", { ...snap.containers, groups: groups.map((g, i) => (i === 0 ? { ...g, collapsed: true } : g)) });
  await tab.locator(".group-header.slice-single").waitFor();
  const after = await keys(tab);
  assert.ok(!after.some((k) => k.startsWith(`${first.project}:`)));
  if (groups.length > 1) assert.equal(after[1], `gap:${groups[1].project}`);
  assert.deepEqual(problems, []);
});

test("a thousand rows keep a bounded set of elements that follows the scroll", async () => {
  const snap = snapshot();
  snap.containers = manyRows(1000);
  snap.inspector = null;
  const { tab } = await openPage(browser, "index.html", { replies: replies(snap) });
  await tab.locator(".row").first().waitFor();
  const spacer = await tab.locator(".list-spacer").evaluate((e) => e.getBoundingClientRect().height);
  assert.equal(spacer, 40 + 1000 * 52);
  const before = await tab.locator(".list-item").count();
  assert.ok(before < 40, `${before} items drawn at the top`);
  await tab.locator(".list-scroller").evaluate((e) => (e.scrollTop = 40 + 500 * 52));
  await tab.locator('.list-item[data-key="other:c500"]').waitFor();
  const drawn = await keys(tab);
  assert.ok(drawn.length < 40, `${drawn.length} items drawn in the middle`);
  assert.ok(drawn.includes("other:c492") && !drawn.includes("other:c400"));
  assert.ok(await tab.evaluate(() => performance.getEntriesByName("pemrow:first-row").length === 1));
});

test("an empty list offers to clear its filters; engine texts are shown as text", async () => {
  const snap = snapshot();
  snap.containers = { ...snap.containers, groups: [], other: [], empty: { title: "No containers match", body: "<b>x</b>", clearable: true } };
  const { tab, commands } = await openPage(browser, "index.html", { replies: replies(snap) });
  await tab.locator(".list-scroller .empty-state").waitFor();
  assert.equal(await tab.locator(".empty-body").textContent(), "<b>x</b>");
  await tab.locator(".list-scroller .empty-state button").click();
  const sent = (await commands()).filter((c) => c.cmd === "set_search" || c.cmd === "set_filter");
  assert.deepEqual(sent.map((c) => [c.cmd, c.args]), [["set_search", { search: "" }], ["set_filter", { filter: "all" }]]);
});

test("a toast stays its full time, and a newer one replaces it with its own", async () => {
  const { tab, emit } = await openPage(browser, "index.html", { replies: replies(), clock: true });
  await tab.locator(".row").first().waitFor();
  await emit("toast", { text: "first", error: false });
  await tab.locator(".toast").filter({ hasText: "first" }).waitFor();
  await tab.clock.runFor(2000);
  await emit("toast", { text: "Container Services are not running", error: true });
  await tab.locator(".toast.error").waitFor();
  await tab.clock.runFor(5000);
  assert.equal(await tab.locator(".toast").textContent(), "Container Services are not running");
  await tab.clock.runFor(1100);
  assert.equal(await tab.locator(".toast").count(), 0);
  await emit("toast", { text: "done", error: false });
  await tab.clock.runFor(2900);
  assert.equal(await tab.locator(".toast").count(), 1);
  await tab.clock.runFor(200);
  assert.equal(await tab.locator(".toast").count(), 0);
});

test("dividers resize the panes within their limits; other pages drop the detail pane", async () => {
  const { tab } = await openPage(browser, "index.html", { replies: replies() });
  await tab.locator(".inspector").waitFor();
  const drag = (selector, dx) => dragDivider(tab, selector, dx);
  const width = (sel) => tab.locator(sel).evaluate((e) => e.getBoundingClientRect().width);
  await drag(".divider-sidebar", 500);
  assert.equal(await width(".shell-sidebar"), 280);
  await drag(".divider-detail", 500);
  assert.equal(await width(".shell-detail"), 380);
  await drag(".divider-detail", -60);
  assert.equal(await width(".shell-detail"), 440);
  // Wider than the window leaves room for (1180 less the sidebar's 280 and the list's 440), the pane
  // stops at 460; a drag back starts from the width on screen, so the pane follows at once.
  await drag(".divider-detail", -500);
  assert.equal(await width(".shell-detail"), 460);
  await drag(".divider-detail", 40);
  assert.equal(await width(".shell-detail"), 420);
  await drag(".divider-detail", -20);
  assert.equal(await width(".shell-detail"), 440);

  await tab.locator(".inspector .segment").nth(2).click();
  await tab.locator(".sidebar-row").nth(4).click();
  assert.equal(await tab.locator(".shell-detail").count(), 0);
  assert.equal(await tab.locator(".shell").evaluate((e) => getComputedStyle(e).gridTemplateColumns.split(" ").pop()), "0px");
  await tab.locator('.resource-page[data-page="disk"]').waitFor();
  await tab.keyboard.press("Control+k");
  assert.equal(await tab.evaluate(() => document.activeElement?.closest(".search-field") !== null), true);
  assert.equal(await width(".shell-detail"), 440);
  assert.equal(await tab.locator(".segment.selected").textContent(), "Stats");
});

test("a snapshot reply does not undo an event that arrived while it was asked for", async () => {
  const snap = snapshot();
  let answer;
  const pending = new Promise((resolve) => (answer = resolve));
  const { tab, emit } = await openPage(browser, "index.html", {
    replies: (name) => (name === "snapshot" ? pending.then(() => snap) : replies(snap)[name]),
  });
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "snapshot"));
  const newer = { ...snap.containers, other: [{ ...snap.containers.other[0], id: "fresh", title: "fresh-row" }] };
  await emit("containers", newer);
  await emit("inspector", null);
  answer();
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "run_window_opened"));
  assert.ok(await tab.locator('.list-item[data-key="other:fresh"]').count() === 1, "the event's list stays");
  assert.equal(await tab.locator(".inspector").count(), 0, "the event's empty selection stays");
  assert.equal(await tab.locator(".sidebar-badge").first().textContent(), String(snap.sidebar.containers), "untouched parts come from the reply");
});

test("the inspector draws the hub's cards and sends its actions", async () => {
  const snap = snapshot();
  const { tab, commands, emit } = await openPage(browser, "index.html", { replies: replies(snap) });
  await tab.locator(".overview").waitFor();
  const kinds = await tab.locator(".overview [data-kind]").evaluateAll((els) => els.map((e) => e.dataset.kind));
  assert.deepEqual(kinds, snap.inspector.overview.cards.map((c) => c.kind));
  const mounts = snap.inspector.overview.cards.find((c) => c.kind === "mounts");
  assert.equal(await tab.locator(".mount-line").count(), Math.min(3, mounts.lines.length));
  const ro = mounts.lines.findIndex((l) => l.endsWith(" (ro)"));
  if (ro >= 0 && ro < 3) {
    assert.equal(await tab.locator(".mount-line").nth(ro).locator(".capsule-badge").first().textContent(), "ro");
    assert.ok(!(await tab.locator(".mount-line").nth(ro).locator(".mount-src").textContent()).endsWith("(ro)"));
  }
  await tab.locator(".inspector-power").click();
  await tab.locator(".inspector-open").click();
  const id = snap.inspector.id;
  const sent = (await commands()).filter((c) => c.cmd === "action" || c.cmd === "open_url");
  assert.deepEqual(sent.map((c) => [c.cmd, c.args]), [
    ["action", { action: snap.inspector.header.buttons[0].action, target: id }],
    ["open_url", { url: snap.inspector.header.open[0] }],
  ]);

  const stopped = structuredClone(snap.inspector);
  stopped.header.buttons = [{ title: "Start", action: "container.start", enabled: true }, { title: "Kill", action: "container.kill", enabled: false }];
  stopped.header.open = [];
  stopped.stats.running = false;
  await emit("inspector", stopped);
  assert.ok(await tab.locator(".inspector-kill").isDisabled());
  assert.ok(await tab.locator(".inspector-open").isDisabled());
  await tab.locator(".inspector .segment").nth(2).click();
  await tab.locator(".inspector-tab .empty-state .btn-primary").click();
  const last = (await commands("action")).pop();
  assert.deepEqual(last.args, { action: "container.start", target: id });
  // The files tab of a stopped container says it must run first.
  await tab.locator(".inspector .segment").nth(4).click();
  await tab.locator(".inspector-tab .files-tab").getByText("The container is not running").waitFor();
});

test("banners stack two at a time and send their actions; outside the host the list says why it is empty", async () => {
  const snap = snapshot();
  snap.banner = Array.from({ length: 5 }, (_, i) => ({ text: `banner ${i}`, severity: i ? "warning" : "error", action: { title: "Fix", action: `act.${i}` } }));
  const { tab, commands } = await openPage(browser, "index.html", { replies: replies(snap) });
  await tab.locator(".banner-item").first().waitFor();
  assert.equal(await tab.locator(".banner-item").count(), 2);
  assert.equal(await tab.locator(".banner-item.error").count(), 1);
  await tab.locator(".banner-more").click();
  assert.equal(await tab.locator(".banner-item").count(), 5);
  assert.equal(await tab.locator(".banner-more").count(), 0);
  await tab.locator(".banner-item .btn").nth(3).click();
  assert.deepEqual((await commands("run_action")).map((c) => c.args), [{ action: "act.3" }]);

  const outside = await openPage(browser, "index.html", { bridge: false });
  await outside.tab.locator(".page-body .empty-state").waitFor();
  assert.equal(await outside.tab.locator(".row").count(), 0);
  assert.deepEqual(outside.problems, []);
});

test("labels come in the interface language once loaded; a later language change draws only new labels in it", async () => {
  const locales = process.env.PEMROW_LOCALES;
  const de = (await import(`${locales}/de.js`)).default.messages;
  const fr = (await import(`${locales}/fr.js`)).default.messages;
  const snap = snapshot();
  const { tab, emit } = await openPage(browser, "index.html", { replies: { ...replies(snap), language: "de" } });
  const subtitle = () => tab.locator(".page-subtitle").textContent();
  await tab.waitForFunction((text) => document.querySelector(".page-subtitle")?.textContent === text,
    de["app.windowState.manageYourComposeProjectsAndContainers"]);
  assert.equal(await tab.locator(".sidebar-row .sidebar-label").first().textContent(), de["common.containers"]);
  assert.equal(await tab.locator("html").getAttribute("lang"), "de");

  await emit("language", "fr");
  await tab.waitForFunction(() => document.documentElement.lang === "fr");
  assert.equal(await subtitle(), de["app.windowState.manageYourComposeProjectsAndContainers"], "labels on screen stay");
  await tab.locator(".sidebar-row").nth(2).click();
  assert.equal(await subtitle(), fr["app.windowState.namedVolumes"], "a label drawn afterwards is French");
});

// At the window's default size with a container selected the list is narrow enough for compact
// chips; each still names what it counts (Running and Healthy share a green dot).
for (const [suffix, colorScheme, locale] of [["light", "light", "en-US"], ["dark", "dark", "en-US"], ["ja", "light", "ja"]]) {
  test(`compact filter chips keep their labels at the default size with the inspector open (${suffix})`, async () => {
    const snap = fixture(locale === "en-US" ? "snapshot" : `snapshot.${locale}`);
    const { tab, problems } = await openPage(browser, "index.html", { replies: { ...replies(snap), language: locale }, colorScheme });
    await tab.locator(".inspector").waitFor();
    await tab.locator(".filter-chips.compact").waitFor();
    await tab.evaluate(() => document.fonts.ready);
    const text = await messages(locale);
    const titles = ["common.all", "common.running", "common.stopped", "common.healthy", "common.unhealthy"].map((k) => text[k]);
    const labels = await tab.locator(".filter-chip").evaluateAll((chips) => chips.map((chip) => {
      const label = chip.querySelector(".label");
      const box = label.getBoundingClientRect();
      const bar = chip.closest(".filter-chips").getBoundingClientRect();
      const inside = box.width > 0 && box.left >= bar.left && box.right <= bar.right + 0.5 && box.bottom <= bar.bottom + 0.5;
      return inside && label.scrollWidth <= label.clientWidth ? label.textContent : `cut: ${label.textContent}`;
    }));
    assert.deepEqual(labels, titles);
    await tab.locator(".filter-row").screenshot({ path: join(shots, `filter-chips-compact-${suffix}.png`) });
    assert.deepEqual(problems, []);
  });
}

// The native side echoes each search back in the list's view; on a loaded machine the echoes come
// late and out of order while the user types on. An older echo never replaces what the field holds,
// so every key lands; once the field is idle, a search the native side sets shows.
test("the search field keeps every typed character against late, out-of-order echoes", async () => {
  const snap = snapshot();
  const held = [];
  const { tab, commands, emit, problems } = await openPage(browser, "index.html", {
    replies: (name) => (name === "set_search" ? new Promise((resolve) => held.push(resolve)) : replies(snap)[name]),
  });
  await tab.locator(".row").first().waitFor();
  const echo = (search) => emit("containers", { ...snap.containers, search });
  const typed = "nginx-web";
  await tab.locator(".search-field input").focus();
  for (let i = 0; i < typed.length; i++) {
    await tab.keyboard.type(typed[i]);
    await tab.waitForFunction((n) => window.__sent.filter((m) => m.cmd === "set_search").length === n, i + 1);
    if (i >= 1) await echo(typed.slice(0, i));
    if (i >= 3) await echo(typed.slice(0, i - 2));
  }
  await echo(typed);
  await echo(typed.slice(0, 4));
  held.reverse().forEach((answer) => answer(null));
  await tab.waitForFunction((n) => window.__answered.filter((c) => c === "set_search").length === n, typed.length);
  assert.equal(await tab.locator(".search-field input").inputValue(), typed);
  assert.deepEqual((await commands("set_search")).pop().args, { search: typed });

  await tab.locator(".page-subtitle").click();
  await echo("db");
  assert.equal(await tab.locator(".search-field input").inputValue(), "db");
  assert.deepEqual(problems, []);
});

test("a search typed back to the echoed text waits for no echo: once idle, the field follows the native side", async () => {
  const snap = snapshot();
  const { tab, emit } = await openPage(browser, "index.html", { replies: replies(snap) });
  await tab.locator(".row").first().waitFor();
  const field = tab.locator(".search-field input");
  await field.focus();
  await tab.keyboard.type("x");
  await tab.keyboard.press("Backspace");
  await tab.locator(".page-subtitle").click();
  await emit("containers", { ...snap.containers, search: "db" });
  assert.equal(await field.inputValue(), "db");
});

test("Escape in the search field first empties it and keeps the focus, then leaves it", async () => {
  const { tab, commands } = await openPage(browser, "index.html", { replies: replies() });
  await tab.locator(".row").first().waitFor();
  const field = tab.locator(".search-field input");
  await field.focus();
  await tab.keyboard.type("db");
  await tab.keyboard.press("Escape");
  assert.equal(await field.inputValue(), "");
  assert.ok(await field.evaluate((e) => document.activeElement === e), "the field keeps the focus");
  assert.deepEqual((await commands("set_search")).map((c) => c.args.search), ["d", "db", ""]);
  await tab.keyboard.press("Escape");
  assert.ok(await field.evaluate((e) => document.activeElement !== e), "a second Escape leaves the field");
  assert.equal((await commands("set_search")).length, 3);
});

test("a row's state dot takes its role's colour, and none for a role it does not know", async () => {
  const snap = snapshot();
  const rows = snap.containers.other.length ? snap.containers.other : snap.containers.groups[0].rows;
  assert.ok(rows.length >= 3, "the fixture has three rows in one section");
  const roles = ["stopped", "accent", "no-such-role"];
  roles.forEach((role, i) => (rows[i].dot = role));
  const { tab } = await openPage(browser, "index.html", { replies: replies(snap) });
  await tab.locator(".row").first().waitFor();
  const drawn = await tab.evaluate((ids) => {
    const colour = (value) => {
      const probe = document.body.appendChild(document.createElement("span"));
      probe.style.background = value;
      const computed = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return computed;
    };
    const dot = (id) => getComputedStyle(document.querySelector(`.list-item[data-key$=":${id}"] .state-dot`)).backgroundColor;
    return ids.map((id) => dot(id)).concat([colour("var(--sys-gray)"), colour("var(--ember)")]);
  }, rows.slice(0, 3).map((r) => r.id));
  const [stopped, accent, unknown, gray, ember] = drawn;
  assert.deepEqual([stopped, accent, unknown], [gray, ember, "rgba(0, 0, 0, 0)"]);
});
