// The inspector's files tab in Chromium, over views recorded from the native files tab: what the
// tab sends for each action and key, transfers, the clash prompt's answers, files dragged from the
// desktop (taken only over a shown tab of a running container with a listing), its states, and
// screenshots (light, dark, Japanese), with the drop hint.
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

const FILES_COMMANDS = [
  "files_open", "files_go", "files_select", "files_menu", "files_download", "files_upload_menu", "files_upload",
  "files_dismiss", "files_transfer", "files_clash", "action",
];

const replies = (language = "en-US") => ({
  language, theme_material: null, run_window_opened: null,
  snapshot: fixture(language === "en-US" ? "snapshot" : `snapshot.${language}`),
  ...Object.fromEntries(FILES_COMMANDS.map((name) => [name, null])),
});

const views = (language = "en-US") => fixture(language === "en-US" ? "files" : `files.${language}`);

// The main window with the files tab of the selected container open and its first view drawn.
async function openFiles({ language = "en-US", view = "listing", ...options } = {}) {
  const opened = await openPage(browser, "index.html", { replies: replies(language), ...options });
  const { tab, sent, emit } = opened;
  await tab.locator(".inspector-tabs .segment").nth(4).click();
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "files_open"));
  const snapshot = fixture(language === "en-US" ? "snapshot" : `snapshot.${language}`);
  opened.inspector = snapshot.inspector;
  // Everything the page sent is counted (listens too): a mark taken now, and the tab's commands since one.
  opened.mark = () => tab.evaluate(() => window.__sent.length);
  opened.sentSince = async (count) =>
    (await sent()).slice(count).filter((m) => m.kind === "invoke" && FILES_COMMANDS.includes(m.cmd)).map((m) => [m.cmd, m.args]);
  if (view) {
    await emit("files", views(language)[view]);
    await tab.locator(".files-tab").waitFor();
  }
  return opened;
}

const row = (tab, name) => tab.locator(".file-row", { has: tab.locator(".file-title", { hasText: name }) }).first();

test("the tab opens the shown container once subscribed, draws its listing and sends the user's actions", async () => {
  const listing = views().listing;
  const { tab, commands, emit, inspector, mark, sentSince, problems } = await openFiles({ view: null });
  assert.deepEqual((await commands("files_open")).map((c) => c.args), [{ id: inspector.id }]);
  await tab.locator(".files-card .files-spinner").waitFor();

  // Another container's view is dropped; the shown one's is drawn whole.
  await emit("files", { ...listing, id: "someone-else" });
  assert.equal(await tab.locator(".file-row").count(), 0);
  await emit("files", listing);
  await tab.locator(".file-row").first().waitFor();
  assert.equal(await tab.locator(".file-row").count(), listing.listing.rows.length);
  assert.deepEqual(
    await tab.locator(".file-row .file-title").allTextContents(),
    listing.listing.rows.map((r) => r.name),
  );

  // Crumbs of /app/src: the root's box and "/", "app", a chevron, "src" marked current.
  const crumbs = tab.locator(".files-crumbs");
  assert.deepEqual(await crumbs.locator(".files-crumb").allTextContents(), ["/", "app", "src"]);
  assert.equal(await crumbs.locator(".files-crumb").first().locator("svg").count(), 1);
  assert.equal(await crumbs.locator(".files-crumb-sep").count(), 1);
  assert.deepEqual(await crumbs.locator(".files-crumb.current").allTextContents(), ["src"]);
  assert.equal(await crumbs.locator(".files-crumb").first().getAttribute("title"), "The container's root");

  // Rows: the selection marked; a link known to lead to a file offers no chevron, one to a folder
  // does; a name that is not UTF-8 is dimmed with its note as tooltip; the cut listing's note.
  const byName = Object.fromEntries(listing.listing.rows.map((r) => [r.name, r]));
  assert.equal(await row(tab, listing.selection).getAttribute("aria-current"), "true");
  assert.equal(await tab.locator(".file-row.selected").count(), 1);
  assert.ok(listing.fileLinks.includes(byName["config.json"].path));
  assert.equal(await row(tab, "config.json").locator(".file-chevron").count(), 0);
  assert.equal(await row(tab, "static").locator(".file-chevron").count(), 1);
  assert.equal(await row(tab, "events").locator(".file-chevron").count(), 0);
  const lossy = listing.listing.rows.find((r) => r.note);
  assert.ok(lossy);
  assert.equal(await tab.locator(".file-name.lossy").getAttribute("title"), lossy.note);
  assert.equal(await row(tab, "static").locator(".file-name").getAttribute("title"), `${byName.static.path} → /srv/static`);
  assert.equal(await tab.locator(".files-note").textContent(), listing.listing.note);
  assert.equal(await row(tab, "lib").locator(".file-download button").getAttribute("aria-label"), "Download the folder");

  // Each action, in order.
  const before = await mark();
  await row(tab, "server.js").click();
  await row(tab, "lib").dblclick();
  await row(tab, "run.sh").click({ button: "right" });
  await row(tab, "server.js").hover();
  await row(tab, "server.js").locator(".file-download button").click();
  await crumbs.locator(".files-crumb", { hasText: "app" }).click();
  await tab.getByRole("button", { name: "Enclosing folder (Alt+Up)" }).click();
  await tab.locator(".files-toolbar").getByRole("button", { name: "Refresh" }).click();
  await tab.locator(".files-upload button").click();
  assert.deepEqual(await sentSince(before), [
    ["files_select", { name: "server.js" }],
    ["files_select", { name: "lib" }],
    ["files_select", { name: "lib" }],
    ["files_go", { to: { open: "lib" } }],
    ["files_select", { name: "run.sh" }],
    ["files_menu", { name: "run.sh" }],
    ["files_select", { name: "server.js" }],
    ["files_download", { name: "server.js" }],
    ["files_go", { to: { path: "/app" } }],
    ["files_go", { to: "up" }],
    ["files_go", { to: "refresh" }],
    ["files_upload_menu", {}],
  ]);

  // Rows drawn again in place follow their new entries, their icons too.
  const reversed = { ...listing, listing: { ...listing.listing, rows: [...listing.listing.rows].reverse() } };
  await emit("files", reversed);
  const folders = await tab.locator(".file-row .file-icon").evaluateAll((icons) => icons.map((i) => i.classList.contains("folder")));
  assert.deepEqual(folders, reversed.listing.rows.map((r) => r.kind === "directory"));
  assert.deepEqual(await tab.locator(".file-row .file-title").allTextContents(), reversed.listing.rows.map((r) => r.name));
  assert.deepEqual(problems, []);
});

test("keys on the list move the selection, open and go up; others are left alone", async () => {
  const listing = views().listing;
  const rows = listing.listing.rows;
  const last = rows.at(-1).name;
  const { tab, emit, mark, sentSince } = await openFiles({ viewport: { width: 1180, height: 420 } });
  const press = async (key, view) => {
    if (view) await emit("files", view);
    const count = (await mark());
    await tab.locator(".files-list").focus();
    // Dispatched by hand so the test can read whether the page took the key.
    const taken = await tab.locator(".files-list").evaluate((list, key) => {
      const [alt, name] = key.startsWith("Alt+") ? [true, key.slice(4)] : [false, key];
      const event = new KeyboardEvent("keydown", { key: name, altKey: alt, bubbles: true, cancelable: true });
      list.dispatchEvent(event);
      return event.defaultPrevented;
    }, key);
    return { taken, sent: await sentSince(count) };
  };
  const none = { ...listing, selection: null };
  const onLast = { ...listing, selection: last };
  const cases = [
    ["Down with nothing selected selects the first row", "ArrowDown", none, true, [["files_select", { name: rows[0].name }]]],
    ["Up with nothing selected selects the last row", "ArrowUp", none, true, [["files_select", { name: last }]]],
    ["Down on the last row stays there", "ArrowDown", onLast, true, [["files_select", { name: last }]]],
    ["Up moves one row", "ArrowUp", onLast, true, [["files_select", { name: rows.at(-2).name }]]],
    ["Enter opens the selected row", "Enter", onLast, true, [["files_go", { to: { open: last } }]]],
    ["Alt+Down opens the selected row", "Alt+ArrowDown", onLast, true, [["files_go", { to: { open: last } }]]],
    ["Enter without a selection does nothing but is taken", "Enter", none, true, []],
    ["Alt+Up goes up", "Alt+ArrowUp", none, true, [["files_go", { to: "up" }]]],
    ["another key is left alone", "a", none, false, []],
  ];
  for (const [what, key, view, taken, sent] of cases) {
    assert.deepEqual(await press(key, view), { taken, sent }, what);
  }
  // The row reached by Up from nothing is scrolled into view in the short list.
  await emit("files", none);
  await tab.locator(".files-list").focus();
  await tab.keyboard.press("ArrowUp");
  await tab.waitForFunction(() => document.querySelector(".files-list").scrollTop > 0);
});

test("transfers show their progress and outcome and send cancel, reveal and dismiss", async () => {
  const view = views().listing;
  const { tab, mark, sentSince } = await openFiles();
  const transfers = tab.locator(".transfer-row");
  assert.equal(await transfers.count(), view.transfers.length);
  const byState = (f) => view.transfers.findIndex(f);
  const upload = byState((t) => t.upload && t.state === "running");
  const download = byState((t) => !t.upload && t.state === "running");
  const done = byState((t) => t.state === "done");
  const failed = byState((t) => t.state === "failed");
  assert.equal(view.transfers[upload].fraction, 0.456);
  assert.equal(await transfers.nth(upload).locator(".transfer-bar-fill").evaluate((e) => e.style.width), "46%");
  assert.equal(await transfers.nth(download).locator(".transfer-bar.indeterminate").count(), 1);
  assert.equal(await transfers.nth(done).locator(".transfer-bar").count(), 0);
  assert.equal(await transfers.nth(failed).locator(".transfer-detail.failed").textContent(), view.transfers[failed].detail);
  assert.equal(await transfers.nth(done).getByRole("button", { name: "Show in Explorer" }).count(), 1);
  assert.equal(await transfers.nth(failed).getByRole("button", { name: "Show in Explorer" }).count(), 0);

  const count = await mark();
  await transfers.nth(download).getByRole("button", { name: "Cancel" }).click();
  await transfers.nth(done).getByRole("button", { name: "Show in Explorer" }).click();
  await transfers.nth(failed).getByRole("button", { name: "Remove from the list" }).click();
  assert.deepEqual(await sentSince(count), [
    ["files_transfer", { id: view.transfers[download].id, action: "cancel" }],
    ["files_transfer", { id: view.transfers[done].id, action: "reveal" }],
    ["files_transfer", { id: view.transfers[failed].id, action: "dismiss" }],
  ]);
});

test("the clash prompt answers with its box, keeps itself across questions and goes only with the question", async () => {
  const all = views();
  const { tab, emit, mark, sentSince } = await openFiles({ view: "clash" });
  await tab.getByRole("alertdialog", { name: all.clash.clash.title }).waitFor();
  const dialog = tab.locator(".files-clash");
  assert.equal(await dialog.locator(".files-clash-message").textContent(), all.clash.clash.message);
  assert.deepEqual(await dialog.locator(".files-clash-buttons button").allTextContents(), ["Stop", "Skip", all.clash.clash.replace, "Keep Both"]);
  assert.ok(await dialog.locator(".clash-keep-both").evaluate((b) => b === document.activeElement));
  const box = dialog.getByRole("checkbox", { name: "Apply to all" });
  assert.equal(await box.isChecked(), false);
  await box.check();
  await dialog.locator(".clash-keep-both").focus();

  // The next question replaces this one in place: the box stays checked, the focus stays put.
  let count = await mark();
  await emit("files", all.clash_next);
  await tab.getByRole("alertdialog", { name: all.clash_next.clash.title }).waitFor();
  assert.equal(await box.isChecked(), true);
  assert.ok(await dialog.locator(".clash-keep-both").evaluate((b) => b === document.activeElement));
  await tab.keyboard.press("Escape");
  await dialog.locator(".clash-replace").click();
  await dialog.locator(".clash-skip").click();
  // The last question offers no box, and every answer then holds for it alone.
  await emit("files", all.clash_last);
  await tab.getByRole("alertdialog", { name: all.clash_last.clash.title }).waitFor();
  assert.equal(await box.count(), 0);
  await dialog.locator(".clash-keep-both").click();
  await dialog.locator(".clash-stop").click();
  assert.deepEqual(await sentSince(count), [
    ["files_clash", { answer: "stop", all: true }],
    ["files_clash", { answer: "replace", all: true }],
    ["files_clash", { answer: "skip", all: true }],
    ["files_clash", { answer: "keepBoth", all: false }],
    ["files_clash", { answer: "stop", all: false }],
  ]);
  // The page does not hide the prompt by itself; a view without a question does.
  assert.equal(await dialog.count(), 1);
  await emit("files", all.listing);
  await dialog.waitFor({ state: "detached" });

  // A fresh question after that starts with the box unchecked.
  await emit("files", all.clash);
  assert.equal(await tab.getByRole("checkbox", { name: "Apply to all" }).isChecked(), false);
});

test("files dragged over the window: the hint and the drop only on the tab of a running container with a listing", async () => {
  const all = views();
  const { tab, emit, inspector, mark, sentSince } = await openFiles({ view: "loading" });
  const paths = ["/home/ann/site", "/home/ann/notes"];
  // A step as the shell reports it, and what the page answered (whether it takes the drag there).
  const drag = (event) => tab.evaluate((e) => window.__PEMROW_IPC__.drag(e), event);
  // The middle of an element, in the physical pixels the shell reports.
  const middle = async (selector) => {
    const box = await tab.locator(selector).first().boundingBox();
    const ratio = await tab.evaluate(() => window.devicePixelRatio);
    return { x: Math.round((box.x + box.width / 2) * ratio), y: Math.round((box.y + box.height / 2) * ratio) };
  };
  const hint = tab.locator(".files-drop");
  const onTab = await middle(".files-tab");
  const onHeader = await middle(".inspector-header");
  const count = await mark();

  // Without a listing the tab takes nothing.
  assert.equal(await drag({ type: "enter", position: onTab }), false);
  assert.equal(await drag({ type: "drop", position: onTab, paths }), false);
  assert.equal(await hint.count(), 0);

  // Over the inspector's header no hint; over the tab the hint names the folder; off the tab, and
  // on leaving the window, it goes.
  await emit("files", all.listing);
  await tab.locator(".file-row").first().waitFor();
  assert.equal(await drag({ type: "enter", position: onHeader }), false);
  assert.equal(await hint.count(), 0);
  assert.equal(await drag({ type: "over", position: onTab }), true);
  assert.equal(await hint.textContent(), `Drop to upload to ${all.listing.listing.path}`);
  assert.equal(await drag({ type: "over", position: onHeader }), false);
  assert.equal(await hint.count(), 0);
  assert.equal(await drag({ type: "enter", position: onTab }), true);
  assert.equal(await hint.count(), 1);
  assert.equal(await drag({ type: "leave" }), false);
  assert.equal(await hint.count(), 0);

  // A drop on the header, or of nothing, sends nothing; one on the tab sends both paths at once.
  assert.equal(await drag({ type: "drop", position: onHeader, paths }), false);
  assert.equal(await drag({ type: "drop", position: onTab, paths: [] }), false);
  assert.equal(await drag({ type: "over", position: onTab }), true);
  assert.equal(await drag({ type: "drop", position: onTab, paths }), true);
  assert.equal(await hint.count(), 0);

  // A stopped container's tab takes nothing, though its last listing is held.
  const stopped = { ...inspector, header: { ...inspector.header, buttons: [{ ...inspector.header.buttons[0], action: "container.start" }] } };
  await emit("inspector", stopped);
  await tab.locator(".files-tab .files-center").waitFor();
  assert.equal(await drag({ type: "over", position: onTab }), false);
  assert.equal(await drag({ type: "drop", position: onTab, paths }), false);
  assert.equal(await hint.count(), 0);
  // Nor does the window while another tab of the inspector is shown.
  await emit("inspector", inspector);
  await tab.locator(".inspector-tabs .segment").nth(0).click();
  await tab.locator(".files-tab").waitFor({ state: "detached" });
  assert.equal(await drag({ type: "drop", position: onTab, paths }), false);
  assert.deepEqual((await sentSince(count)).filter(([name]) => name === "files_upload"), [["files_upload", { paths }]]);
});

test("drag positions are physical pixels: on a screen of two pixels to the point, the tab is hit at twice its page coordinates", async () => {
  const { tab, mark, sentSince } = await openFiles({ deviceScaleFactor: 2 });
  await tab.locator(".file-row").first().waitFor();
  const box = await tab.locator(".files-tab").boundingBox();
  const page = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
  const count = await mark();
  // Read as page coordinates, half of them lies in the containers list, off the tab.
  assert.ok(page.x / 2 < box.x);
  const drop = (position) => tab.evaluate((p) => window.__PEMROW_IPC__.drag({ type: "drop", position: p, paths: ["/home/ann/site"] }), position);
  assert.equal(await drop(page), false);
  assert.equal(await drop({ x: page.x * 2, y: page.y * 2 }), true);
  // The tab's edges count as inside it.
  assert.equal(await drop({ x: Math.ceil(box.x * 2), y: Math.ceil(box.y * 2) }), true);
  assert.equal((await sentSince(count)).filter(([name]) => name === "files_upload").length, 2);
});

test("each state of the tab: loading, failed, notice, empty, not running, and another container", async () => {
  const all = views();
  const { tab, emit, inspector, mark, sentSince, commands } = await openFiles({ view: "loading" });
  await tab.locator(".files-card .files-spinner").waitFor();
  assert.ok(await tab.getByRole("button", { name: "Upload" }).isDisabled());
  assert.ok(await tab.getByRole("button", { name: "Enclosing folder (Alt+Up)" }).isDisabled());
  assert.equal(await tab.locator(".files-crumb.current").count(), 0);
  let count = await mark();

  await emit("files", all.failed);
  await tab.getByText("Cannot list the files").waitFor();
  await tab.getByText(all.failed.error).waitFor();
  await tab.getByRole("button", { name: "Try Again" }).click();

  await emit("files", all.notice);
  await tab.locator(".files-notice-text").filter({ hasText: all.notice.notice }).waitFor();
  await tab.locator(".files-notice").getByRole("button", { name: "Dismiss" }).click();

  await emit("files", all.empty);
  await tab.getByText("Empty folder").waitFor();
  await tab.getByText("/app/src/lib has no entries.").waitFor();
  assert.equal(await tab.locator(".files-header").count(), 1);
  assert.ok(!(await tab.getByRole("button", { name: "Upload" }).isDisabled()));
  assert.equal(await tab.locator(".files-upload").getAttribute("title"), "Upload files or folders to /app/src/lib (or drop them here)");
  assert.deepEqual(await sentSince(count), [["files_go", { to: "refresh" }], ["files_dismiss", {}]]);

  // Stopped: the card with Start, the held view kept; running again asks for the tab anew.
  const stopped = { ...inspector, header: { ...inspector.header, buttons: [{ ...inspector.header.buttons[0], action: "container.start" }] } };
  await emit("inspector", stopped);
  await tab.getByText("The container is not running").waitFor();
  count = await mark();
  await tab.locator(".files-tab").getByRole("button", { name: "Start" }).click();
  await emit("inspector", inspector);
  await tab.getByText("Empty folder").waitFor();
  assert.deepEqual(await sentSince(count), [
    ["action", { action: "container.start", target: inspector.id }],
    ["files_open", { id: inspector.id }],
  ]);

  // A fresh inspector view of the same running container (every statistics tick brings one) opens
  // nothing again: an open would reload the folder and overtake one being opened.
  const opens = (await commands("files_open")).length;
  await emit("inspector", { ...inspector, header: { ...inspector.header, state: "Up 3 minutes" } });
  await emit("inspector", { ...inspector });
  assert.equal((await commands("files_open")).length, opens);

  // Another container: the spinner until its own first view; a late view of the first is dropped.
  await emit("inspector", { ...inspector, id: "other-container" });
  await tab.locator(".files-card .files-spinner").waitFor();
  assert.deepEqual((await commands("files_open")).at(-1).args, { id: "other-container" });
  await emit("files", all.listing);
  assert.equal(await tab.locator(".file-row").count(), 0);
  await emit("files", { ...all.listing, id: "other-container" });
  await tab.locator(".file-row").first().waitFor();
});

for (const [language, colorScheme] of [["en-US", "light"], ["en-US", "dark"], ["ja", "light"]]) {
  test(`files tab in ${language} ${colorScheme}`, async () => {
    const { tab, emit, problems } = await openFiles({ language, colorScheme, viewport: { width: 1280, height: 800 } });
    await tab.locator(".file-row").first().waitFor();
    await tab.evaluate(() => document.fonts.ready);
    const path = join(out, `files-${language}-${colorScheme}.png`);
    await tab.screenshot({ path });
    assert.ok(statSync(path).size > 10000);
    // Files dragged over the tab: the drop zone and its label.
    const box = await tab.locator(".files-tab").boundingBox();
    const position = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
    assert.equal(await tab.evaluate((p) => window.__PEMROW_IPC__.drag({ type: "over", position: p }), position), true);
    const dropPath = join(out, `files-drop-${language}-${colorScheme}.png`);
    await tab.screenshot({ path: dropPath });
    assert.ok(statSync(dropPath).size > 10000);
    await tab.evaluate(() => window.__PEMROW_IPC__.drag({ type: "leave" }));
    await emit("files", views(language).clash);
    await tab.locator(".files-clash").waitFor();
    const clashPath = join(out, `files-clash-${language}-${colorScheme}.png`);
    await tab.screenshot({ path: clashPath });
    assert.ok(statSync(clashPath).size > 10000);
    assert.deepEqual(problems, []);
  });
}
