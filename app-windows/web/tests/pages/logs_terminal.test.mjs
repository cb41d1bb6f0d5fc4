// The inspector's logs and terminal tabs in Chromium, over view models recorded from the native
// presenters: what each tab sends, how it draws what it receives, and screenshots (light, dark,
// Japanese) kept as artefacts.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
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

const replies = (language = "en-US", extra = {}) => ({
  language, theme_material: null, run_window_opened: null,
  snapshot: fixture(language === "en-US" ? "snapshot" : `snapshot.${language}`),
  logs_open: null, logs_close: null, logs_view: null, logs_query: null, logs_menu: null, logs_copy: null, logs_stamps: null,
  terminal_show: { exists: false, discarded: [] }, terminal_open: { opened: true, runningNames: [] },
  terminal_resize: null, terminal_close: null, terminal_reconnect: null, terminal_copy: null, terminal_paste: "",
  ...extra,
});

async function openTab(options, name) {
  const opened = await openPage(browser, "index.html", options);
  await opened.tab.locator(".segment").nth(name === "logs" ? 1 : 3).click();
  return opened;
}

test("the logs tab opens the selected container's log, draws the rows it is sent and reports the user's choices", async () => {
  const logs = fixture("logs");
  const { tab, commands, emit, problems } = await openTab({ replies: replies(), clock: true }, "logs");
  await tab.clock.runFor(100);
  const id = fixture("snapshot").inspector.id;
  assert.deepEqual((await commands("logs_open")).map((c) => c.args), [{ id }]);
  await emit("logs", { ...logs, id: "someone-else" });
  await emit("logs", logs);
  await tab.locator(".log-row").first().waitFor();
  assert.equal(await tab.locator(".log-row").count(), logs.rows.length);
  assert.equal(await tab.locator(".log-rule.err").count(), logs.rows.filter((r) => r.err).length);
  const height = await tab.locator(".logs-content").evaluate((e) => e.getBoundingClientRect().height);
  assert.equal(height, logs.total * 16);
  assert.equal(await tab.locator(".logs-count").textContent(), logs.count);

  await tab.locator(".filter-chip", { hasText: "stderr" }).click();
  await tab.locator(".logs-filter input").fill("warn");
  assert.equal((await commands("logs_query")).length, 1);
  await tab.clock.runFor(150);
  assert.deepEqual((await commands("logs_query")).map((c) => c.args), [
    { search: "", stream: "stderr" },
    { search: "warn", stream: "all" },
  ]);
  const rows = tab.locator(".log-row");
  await rows.nth(2).click();
  await rows.nth(4).click({ modifiers: ["Shift"] });
  await rows.nth(3).click({ button: "right" });
  await tab.keyboard.press("Control+c");
  const first = logs.rows[2].n;
  assert.deepEqual((await commands("logs_menu")).map((c) => c.args), [{ from: first, to: first + 2, count: 3 }]);
  assert.deepEqual((await commands("logs_copy")).map((c) => c.args), [{ from: first, to: first + 2 }]);
  await tab.locator(".logs-stamps button").click();
  assert.deepEqual((await commands("logs_stamps")).map((c) => c.args), [{ show: false }]);

  // Scrolled up, the view stays on its lines while old ones are dropped above them.
  await tab.locator(".logs-scroller").evaluate((e) => (e.scrollTop = 800));
  await tab.clock.runFor(50);
  await tab.locator(".logs-latest").waitFor();
  const views = await commands("logs_view");
  assert.equal(views.at(-1).args.rows.follow, false);
  await emit("logs", { ...logs, removed: logs.removed + 10, rows: logs.rows.map((r) => ({ ...r, n: r.n + 10 })) });
  assert.equal(await tab.locator(".logs-scroller").evaluate((e) => e.scrollTop), 800 - 160);
  assert.deepEqual(problems, []);
});

test("a log that cannot be shown says why", async () => {
  const logs = fixture("logs");
  const { tab, emit } = await openTab({ replies: replies() }, "logs");
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "logs_open"));
  await emit("logs", { ...logs, rows: [], total: 0, state: { title: "Logging disabled", body: "No driver" } });
  await tab.locator(".logs-state").waitFor();
  assert.equal(await tab.locator(".logs-state .t-empty-title").textContent(), "Logging disabled");
});

test("the terminal tab starts a shell, writes its output, sends keystrokes raw and follows its status", async () => {
  const statuses = fixture("terminal");
  const { tab, context, commands, problems, push } = await openTab({ replies: replies() }, "terminal");
  const typed = [];
  await context.route("**/ipc/**", async (route) => {
    typed.push({ name: new URL(route.request().url()).pathname, header: route.request().headers()["x-terminal"], body: route.request().postDataBuffer() });
    await route.fulfill({ status: 200, body: "null", headers: { "content-type": "application/json" } });
  });
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "terminal_open"));
  const [open] = await commands("terminal_open");
  const id = fixture("snapshot").inspector.id;
  assert.equal(open.args.id, id);
  assert.ok(open.args.rows > 2 && open.args.cols > 2);
  const channel = (ch, seq, payload) =>
    tab.evaluate(([c, s, p]) => window.__PEMROW_IPC__.channel(c, s, p, false), [ch.__channel__, seq, payload]);
  await channel(open.args.status, 0, statuses.connected);
  push(open.args.output, "/ # echo hello\r\nhello\r\n/ # ");
  await tab.locator(".terminal-state", { hasText: statuses.connected.status }).waitFor();
  assert.equal(await tab.locator(".terminal-shell").textContent(), "sh");
  await tab.waitForFunction(() => document.querySelector(".xterm-rows")?.textContent.includes("hello"));
  await tab.locator(".terminal-screen").click();
  await tab.keyboard.type("ls");
  await tab.keyboard.press("Enter");
  // The keys reach the host as requests in their own time: wait until the Enter has arrived.
  const input = () => Buffer.concat(typed.filter((t) => t.name === "/ipc/terminal_input").map((t) => t.body)).toString();
  while (!input().endsWith("\r")) await new Promise((r) => setTimeout(r, 20));
  assert.equal(input(), "ls\r");
  assert.ok(typed.every((t) => t.header === id));

  await channel(open.args.status, 1, statuses.exited);
  await tab.locator(".terminal-state", { hasText: statuses.exited.status }).waitFor();
  await tab.locator(".btn", { hasText: "Reconnect" }).click();
  assert.deepEqual((await commands("terminal_reconnect")).map((c) => c.args), [{ id }]);
  assert.deepEqual(problems, []);
});

test("the terminal's keys copy, paste and quit, the clear button sends a form feed, and a tab switch keeps the session", async () => {
  const statuses = fixture("terminal");
  // The native side keeps the shell it opened, and says so when the tab looks for it again.
  const answers = replies("en-US", { terminal_paste: "pasted", keyboard_shortcut: null });
  let opened = false;
  const reply = (name) => {
    if (name === "terminal_open") opened = true;
    return name === "terminal_show" ? { exists: opened, discarded: [] } : answers[name];
  };
  const { tab, context, commands, problems, push } = await openTab({ replies: reply }, "terminal");
  const typed = [];
  await context.route("**/ipc/terminal_input**", async (route) => {
    typed.push(route.request().postDataBuffer());
    await route.fulfill({ status: 200, body: "null", headers: { "content-type": "application/json" } });
  });
  const input = () => Buffer.concat(typed).toString();
  // The keys reach the host as requests in their own time: wait until as many bytes have arrived.
  const inputReaches = async (text) => {
    while (input().length < text.length) await new Promise((r) => setTimeout(r, 20));
    assert.equal(input(), text);
  };
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "terminal_open"));
  const [open] = await commands("terminal_open");
  await tab.evaluate(([c, p]) => window.__PEMROW_IPC__.channel(c, 0, p, false), [open.args.status.__channel__, statuses.connected]);
  push(open.args.output, "hello world\r\n/ # ");
  await tab.waitForFunction(() => document.querySelector(".xterm-rows")?.textContent.includes("hello world"));
  const rows = () => tab.locator(".xterm-rows").textContent();

  // Copy sends the selection only: with none, Ctrl+Shift+C sends nothing.
  await tab.locator(".terminal-screen").click();
  await tab.keyboard.press("Control+Shift+C");
  const first = await tab.locator(".xterm-rows > div").first().boundingBox();
  await tab.mouse.dblclick(first.x + 10, first.y + first.height / 2);
  await tab.keyboard.press("Control+Shift+C");
  await tab.keyboard.press("Control+Insert");
  await tab.waitForFunction(() => window.__sent.filter((m) => m.cmd === "terminal_copy").length === 2);
  assert.deepEqual((await commands("terminal_copy")).map((c) => c.args), [{ text: "hello" }, { text: "hello" }]);

  // Paste asks the native clipboard and types what it holds, by either chord.
  await tab.keyboard.press("Shift+Insert");
  await inputReaches("pasted");
  await tab.keyboard.press("Control+Shift+V");
  await inputReaches("pastedpasted");
  assert.equal((await commands("terminal_paste")).length, 2);

  // Ctrl+Q is the window's: the shell does not see it.
  await tab.keyboard.press("Control+q");
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "keyboard_shortcut"));
  assert.deepEqual((await commands("keyboard_shortcut")).map((c) => c.args), [{ action: "quit" }]);

  // Another tab and back: the same screen, without a second shell.
  await tab.locator(".segment").nth(1).click();
  await tab.locator(".segment").nth(3).click();
  await tab.waitForFunction(() => document.querySelector(".terminal-pane .xterm-rows")?.textContent.includes("hello world"));
  assert.equal((await commands("terminal_open")).length, 1);

  // Clearing empties the widget and sends the shell one byte 12.
  await tab.getByRole("button", { name: "Clear the screen and the scrollback" }).click();
  await inputReaches("pastedpasted\x0c");
  assert.ok(!(await rows()).includes("hello"));
  assert.deepEqual(problems, []);
});

test("a paste larger than a request may carry arrives whole, in pieces, behind the keys before it; a lost piece shows in the tab", async () => {
  const statuses = fixture("terminal");
  const paste = Array.from({ length: 3 << 18 }, (_, i) => String(i % 10000).padStart(4, "0")).join("");
  let failNext = false;
  const { tab, context, commands, problems } = await openTab({ replies: replies("en-US", { terminal_paste: paste }) }, "terminal");
  // The host's raw requests: bodies above its limit are refused as the shell does; the first one is
  // held until the paste has been asked for, so that nothing sent later may overtake it.
  const LIMIT = 1 << 20;
  const bodies = [];
  let holdFirst;
  const firstHeld = new Promise((resolve) => (holdFirst = resolve));
  await context.route("**/ipc/terminal_input**", async (route) => {
    const body = route.request().postDataBuffer() ?? Buffer.alloc(0);
    if (bodies.push(body) === 1) await firstHeld;
    if (body.length > LIMIT) return route.fulfill({ status: 413, body: "request body too large" });
    if (failNext) {
      failNext = false;
      return route.fulfill({ status: 400, body: "the shell's input is closed" });
    }
    await route.fulfill({ status: 200, body: "null", headers: { "content-type": "application/json" } });
  });
  await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "terminal_open"));
  const [open] = await commands("terminal_open");
  await tab.evaluate(([c, p]) => window.__PEMROW_IPC__.channel(c, 0, p, false), [open.args.status.__channel__, statuses.connected]);
  await tab.locator(".terminal-state", { hasText: statuses.connected.status }).waitFor();
  await tab.locator(".terminal-screen").click();
  await tab.keyboard.type("a");
  await tab.keyboard.press("Control+Shift+V");
  await tab.waitForFunction(() => window.__answered.includes("terminal_paste"));
  await tab.keyboard.type("z");
  holdFirst();
  const arrived = () => Buffer.concat(bodies).toString();
  while (!arrived().endsWith("z")) await new Promise((r) => setTimeout(r, 20));
  assert.ok(bodies.every((b) => b.length <= LIMIT), `bodies of ${bodies.map((b) => b.length)}`);
  assert.ok(bodies.length >= 4);
  assert.equal(arrived(), `a${paste}z`);

  // A piece the host refuses, the session still live: the tab says so.
  failNext = true;
  await tab.keyboard.press("Control+Shift+V");
  await tab.locator(".terminal-state.error", { hasText: "Some input did not reach the shell (the shell's input is closed)" }).waitFor();
  // The browser's own line about the refused request is no fault of the page.
  assert.deepEqual(problems.filter((p) => !p.includes("status of 400")), []);
});

const refusal = { opened: false, runningNames: ["api", "db"] };
const calls = async (tab, name) => tab.evaluate((n) => window.__sent.filter((m) => m.cmd === n).map((m) => m.args.id), name);
const answered = (tab, name, count) =>
  tab.waitForFunction(([n, c]) => window.__answered.filter((a) => a === n).length === c, [name, count]);

test("the terminal tab says when the limit of live shells is reached, once, until Try Again or another container", async () => {
  const { tab, emit, problems } = await openTab({ replies: replies("en-US", { terminal_open: refusal }) }, "terminal");
  await tab.locator(".empty-state", { hasText: "api" }).waitFor();
  assert.match(await tab.locator(".empty-state").textContent(), /api and db/);
  // The refused session is gone and nothing looks for another: the message stays as it is.
  const id = fixture("snapshot").inspector.id;
  assert.deepEqual(await calls(tab, "terminal_show"), [id]);
  assert.deepEqual(await calls(tab, "terminal_open"), [id]);
  assert.equal(await tab.locator(".terminal-host").count(), 0);
  // The program's updates of the same container, in the same state, do not ask again: the counts
  // after Try Again below would show it.
  await emit("inspector", { ...fixture("snapshot").inspector });
  await emit("inspector", { ...fixture("snapshot").inspector });

  await tab.getByRole("button", { name: "Try Again" }).click();
  await answered(tab, "terminal_open", 2);
  await tab.locator(".empty-state", { hasText: "api and db" }).waitFor();
  assert.deepEqual(await calls(tab, "terminal_show"), [id, id]);
  assert.deepEqual(await calls(tab, "terminal_open"), [id, id]);

  await emit("inspector", { ...fixture("snapshot").inspector, id: "another" });
  await answered(tab, "terminal_open", 3);
  await tab.locator(".empty-state", { hasText: "api and db" }).waitFor();
  assert.deepEqual(await calls(tab, "terminal_open"), [id, id, "another"]);
  assert.deepEqual(problems, []);
});

// Replies that the test hands out itself: `hold(name)` keeps the next request of that name waiting
// until the test answers it; every other request is answered at once, `terminal_show` saying the
// native side has a shell for each container whose `terminal_open` it answered as opened.
function heldReplies() {
  const holds = new Map();
  const opened = new Set();
  const reply = (name, args) => {
    const held = holds.get(name);
    if (held && !held.promise) {
      held.promise = new Promise((resolve) => (held.answer = resolve));
      return held.promise;
    }
    if (name === "terminal_show") return { exists: opened.has(args.id), discarded: [] };
    if (name === "terminal_open") {
      opened.add(args.id);
      return { opened: true, runningNames: [] };
    }
    return replies()[name];
  };
  const hold = (name) => holds.set(name, {});
  const answer = (name, value) => {
    const held = holds.get(name);
    holds.delete(name);
    held.answer(value);
  };
  return { reply, hold, answer };
}

test("a refusal that crosses a look-up or a change of container shows the message on its own container only", async () => {
  const inspector = fixture("snapshot").inspector;
  const channel = (tab, ch, seq, payload) =>
    tab.evaluate(([c, s, p]) => window.__PEMROW_IPC__.channel(c, s, p, false), [ch.__channel__, seq, payload]);

  // A look-up under way when the refusal arrives (here started because another container's shell
  // ended) must not take the message away and open the refused container again.
  {
    const held = heldReplies();
    const { tab, emit, commands, problems } = await openTab({ replies: held.reply }, "terminal");
    await answered(tab, "terminal_open", 1);
    const [first] = await commands("terminal_open");
    held.hold("terminal_open");
    await emit("inspector", { ...inspector, id: "refused" });
    await tab.waitForFunction(() => window.__sent.filter((m) => m.cmd === "terminal_open").length === 2);
    held.hold("terminal_show");
    await channel(tab, first.args.status, 0, { ...fixture("terminal").exited, gone: true });
    await tab.waitForFunction(() => window.__sent.filter((m) => m.cmd === "terminal_show").length === 3);
    held.answer("terminal_open", refusal);
    await tab.locator(".empty-state", { hasText: "api and db" }).waitFor();
    held.answer("terminal_show", { exists: false, discarded: [] });
    await answered(tab, "terminal_show", 3);
    assert.equal(await tab.locator(".empty-state", { hasText: "api and db" }).count(), 1);
    assert.deepEqual(await calls(tab, "terminal_open"), [inspector.id, "refused"]);
    assert.deepEqual(problems, []);
  }
  // A refusal that arrives after the tab moved on to another container, whose shell opened, leaves
  // that container's terminal shown.
  {
    const held = heldReplies();
    held.hold("terminal_open");
    const { tab, emit, problems } = await openTab({ replies: held.reply }, "terminal");
    await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "terminal_open"));
    await emit("inspector", { ...inspector, id: "opened" });
    await answered(tab, "terminal_open", 1);
    held.answer("terminal_open", refusal);
    await answered(tab, "terminal_open", 2);
    assert.equal(await tab.locator(".terminal-pane .terminal-host").count(), 1);
    assert.equal(await tab.locator(".empty-state").count(), 0);
    assert.deepEqual(await calls(tab, "terminal_open"), [inspector.id, "opened"]);
    assert.deepEqual(problems, []);
  }
});

for (const [language, colorScheme] of [["en-US", "light"], ["en-US", "dark"], ["ja", "light"]]) {
  test(`logs and terminal tabs in ${language} ${colorScheme}`, async () => {
    const logs = fixture(language === "en-US" ? "logs" : `logs.${language}`);
    const statuses = fixture("terminal");
    const { tab, commands, emit, problems, push } = await openTab(
      { replies: replies(language), colorScheme, viewport: { width: 1280, height: 800 } }, "logs");
    await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "logs_open"));
    await emit("logs", logs);
    await tab.locator(".log-row").first().waitFor();
    await tab.evaluate(() => document.fonts.ready);
    await tab.screenshot({ path: join(out, `logs-${language}-${colorScheme}.png`) });
    await tab.locator(".segment").nth(3).click();
    await tab.waitForFunction(() => window.__sent.some((m) => m.cmd === "terminal_open"));
    const [open] = await commands("terminal_open");
    await tab.evaluate(([c, p]) => window.__PEMROW_IPC__.channel(c, 0, p, false), [open.args.status.__channel__, statuses.connected]);
    // A listing, then a frame with a bar and a graph as a monitor draws them, 25 cells wide.
    const [h, v] = ["\u2500", "\u2502"];
    const art = [
      `\u250c${h} cpu ${h.repeat(17)}\u2510`,
      `${v} \x1b[32m${"\u2588".repeat(9)}\u258c\x1b[0m${"\u2591".repeat(5)} 62%   ${v}`,
      `${v} \u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588\u2587\u2586\u2585\u2584\u2583\u2582\u2581 \u25b2     ${v}`,
      `\u2514${h.repeat(23)}\u2518`,
    ];
    const text = "/ # ls -l /etc\r\n\x1b[1;34mdrwxr-xr-x\x1b[0m    2 root     root  4096 Jan 15 09:00 \x1b[1;34mssl\x1b[0m\r\n-rw-r--r--    1 root     root    11 Jan 15 09:00 hostname\r\n" +
      `/ # top\r\n${art.join("\r\n")}\r\n/ # `;
    push(open.args.output, text);
    await tab.waitForFunction(() => document.querySelector(".xterm-rows")?.textContent.includes("\u2518"));
    // The monospace font itself holds the line art, box drawing and the symbols terminal programs
    // draw, so frames and bars keep the grid instead of falling back to a font of other widths.
    const covered = await tab.evaluate(async () => {
      const samples = { box: "\u2500\u2502\u250c\u2518\u253c\u2550\u2551\u2554\u256d", blocks: "\u2580\u2584\u2588\u258c\u2591\u2592\u2593\u2581\u2587",
        shapes: "\u25a0\u25b2\u25b6\u25cf", arrows: "\u2190\u2192\u2196", technical: "\u2318\u2325", powerline: "\ue0b0\ue0b2" };
      const out = {};
      for (const [name, sample] of Object.entries(samples)) {
        const faces = await document.fonts.load('12px "JetBrains Mono"', sample);
        out[name] = faces.length > 0;
      }
      return out;
    });
    assert.deepEqual(covered, { box: true, blocks: true, shapes: true, arrows: true, technical: true, powerline: true });
    await tab.screenshot({ path: join(out, `terminal-${language}-${colorScheme}.png`) });
    await tab.locator(".terminal-screen").screenshot({ path: join(out, `terminal-line-art-${language}-${colorScheme}.png`) });
    // Input the host refuses while the shell goes on: the status line says so.
    await tab.context().route("**/ipc/terminal_input**", (route) => route.fulfill({ status: 400, body: "the shell's input is closed" }));
    await tab.locator(".terminal-screen").click();
    await tab.keyboard.type("x");
    await tab.locator(".terminal-state.error", { hasText: "the shell's input is closed" }).waitFor();
    await tab.screenshot({ path: join(out, `terminal-input-lost-${language}-${colorScheme}.png`) });
    assert.deepEqual(problems.filter((p) => !p.includes("status of 400")), []);
  });
}

for (const [language, colorScheme] of [["en-US", "light"], ["en-US", "dark"], ["ja", "light"]]) {
  test(`the limit message in ${language} ${colorScheme}`, async () => {
    const names = ["shop-db-1", "shop-web-1", "loose", "idle-1", "idle-2", "idle-3", "idle-4", "idle-5"];
    const { tab, problems } = await openTab(
      { replies: replies(language, { terminal_open: { opened: false, runningNames: names } }), colorScheme, viewport: { width: 1280, height: 800 } },
      "terminal");
    await tab.locator(".inspector-tab .empty-state", { hasText: "idle-5" }).waitFor();
    await tab.evaluate(() => document.fonts.ready);
    await tab.screenshot({ path: join(out, `terminal-limit-${language}-${colorScheme}.png`) });
    assert.deepEqual(problems, []);
  });
}
