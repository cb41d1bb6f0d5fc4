// The main window, its inspector and the tray panel's page in the real program, over the stand-in
// supervisor in front of a real Podman engine, driven through WebKitWebDriver under Xvfb.
//   node --test tests/e2e/pages.test.mjs   (PEMROW_APP, PEMROW_BIN, PEMROW_WEB; inside xvfb-run and
//   dbus-run-session; PEMROW_ARTEFACTS keeps the screenshots)
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { createInterface } from "node:readline";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { createRequire } from "node:module";

const require = createRequire(join(process.env.PEMROW_WEB, "package.json"));
const { Builder } = require("selenium-webdriver");
const app = process.env.PEMROW_APP;
const bin = process.env.PEMROW_BIN;
const artefacts = process.env.PEMROW_ARTEFACTS ?? join(tmpdir(), "pemrow-e2e-screenshots");

function sandbox() {
  const dir = mkdtempSync(join(tmpdir(), "pemrow-e2e-pages-"));
  const runtime = join(dir, "run");
  mkdirSync(runtime, { mode: 0o700 });
  const root = join(dir, "root");
  mkdirSync(root);
  return {
    dir,
    root,
    env: {
      ...process.env, HOME: join(dir, "home"), XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: join(dir, "home", ".config"),
      XDG_DATA_HOME: join(dir, "home", ".local", "share"), WEBKIT_DISABLE_COMPOSITING_MODE: "1", LANG: "C.UTF-8",
      // The stand-in's `pemrow`, `wsl` and `wslc` are found on the search path, as on a user's machine.
      PATH: `${bin}:${process.env.PATH}`,
    },
  };
}

const freePort = () =>
  new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

async function waitFor(check, what, ms = 180000) {
  const end = Date.now() + ms;
  for (;;) {
    let value;
    try {
      value = await check();
    } catch (e) {
      // The page redrew what the check was reading (the driver then reports a stale element): look again.
      if (e.name !== "StaleElementReferenceError") throw e;
    }
    if (value) return value;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Waits for an element, asked about inside the page: a handle to a row that the list has drawn
// anew meanwhile (statistics refresh the rows) would be stale.
const located = (driver, css) =>
  waitFor(async () => driver.executeScript("return document.querySelector(arguments[0]) !== null", css), css);

const exited = (child) => new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));

// The engine helper: lines in, lines out.
function startEngine(socket, port, env) {
  const child = spawn(join(bin, "pages_engine"), [socket, String(port)], { env, stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on("line", (line) => waiting.shift()?.(line));
  const next = () => new Promise((resolve) => waiting.push(resolve));
  const ask = (line) => {
    const answer = next();
    child.stdin.write(`${line}\n`);
    return answer;
  };
  return {
    child,
    ready: next(),
    state: (name) => ask(`state ${name}`),
    command: ask,
    stop: async () => {
      child.stdin.end();
      await exited(child);
    },
  };
}

// The engine with its containers, the stand-in supervisor in front of it (its machine initialised
// but not started: the program starts it when its main window first opens), and the program under
// WebKitWebDriver with the main window at 1280x800.
async function startStack(extraEnv = {}) {
  mkdirSync(artefacts, { recursive: true });
  const box = sandbox();
  Object.assign(box.env, extraEnv);
  const engine = startEngine(join(box.dir, "engine.sock"), await freePort(), box.env);
  const stack = { box, engine };
  stack.stop = async () => {
    await stack.driver?.quit().catch(() => {});
    stack.driverProcess?.kill();
    if (stack.driverProcess) await exited(stack.driverProcess);
    stack.supervisor?.kill();
    if (stack.supervisor) await exited(stack.supervisor);
    await engine.stop();
    rmSync(box.dir, { recursive: true, force: true });
  };
  try {
    assert.equal(await engine.ready, "ready");
    assert.equal(spawnSync(join(bin, "pemrow"), ["--root", box.root, "init"], { env: box.env }).status, 0);
    stack.supervisor = spawn(join(bin, "pemrow-supervisor"), ["--root", box.root, "--engine", `unix://${join(box.dir, "engine.sock")}`],
      { env: box.env, stdio: "inherit" });
    const port = await freePort();
    stack.driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env: { ...box.env, PEMROW_AUTOMATION: "1" }, stdio: "ignore" });
    await waitFor(async () => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false), "WebKitWebDriver");
    stack.driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: "Pemrow", "webkitgtk:browserOptions": { binary: app, args: ["--root", box.root] } })
      .build();
    await stack.driver.manage().window().setRect({ width: 1280, height: 800 });
    await located(stack.driver, '.list-item[data-key="other"]');
    return stack;
  } catch (error) {
    await stack.stop();
    throw error;
  }
}

test("the list shows the engine's containers by project; the inspector and Stop work; the panel lists the running ones", async () => {
  const stack = await startStack();
  const { driver, engine } = stack;
  try {
    // The list: the Compose project as a card with its two services, the loose container apart.
    const keys = async () => driver.executeScript("return [...document.querySelectorAll('.list-item')].map((e) => e.dataset.key)");
    await waitFor(async () => (await keys()).filter((k) => k.startsWith("shop:")).length === 2, "the shop project's rows");
    const drawn = await keys();
    assert.equal(drawn[0], "group:shop");
    assert.ok(drawn.indexOf("other") > drawn.indexOf("group:shop"));
    assert.equal(drawn.filter((k) => k.startsWith("other:")).length, 1);
    const titles = await driver.executeScript("return [...document.querySelectorAll('.row .row-title')].map((e) => e.textContent)");
    assert.deepEqual(titles, ["db", "web", "loose"]);
    // Each running row says for how long it has run, as the supervisor's list tells it.
    const statuses = await driver.executeScript("return [...document.querySelectorAll('.row .row-status-line')].map((e) => e.textContent)");
    for (const status of statuses) assert.match(status, /^Up (<1m|\d)/);

    // A click fills the inspector.
    await driver.executeScript("[...document.querySelectorAll('.row')].find((r) => r.querySelector('.row-title').textContent === 'web').click()");
    await located(driver, ".inspector .inspector-title");
    await waitFor(
      async () => (await driver.executeScript("return document.querySelector('.inspector-title')?.textContent")) === "web",
      "the inspector of web",
    );
    // Counted in the page: the cards are drawn anew as the list refreshes, and a handle taken to one
    // may be stale by the time it is asked about.
    await waitFor(async () => (await driver.executeScript("return document.querySelectorAll('.overview .card').length")) >= 5, "the overview cards");
    await located(driver, ".row.selected");
    writeFileSync(join(artefacts, "e2e-main.png"), await driver.takeScreenshot(), "base64");

    // Stop stops the real container, and its row follows.
    await driver.executeScript("document.querySelector('.inspector-power').click()");
    await waitFor(async () => /exited|stopped/.test(await engine.state("shop-web-1")), "the engine to stop shop-web-1", 90000);
    await waitFor(
      async () => driver.executeScript("const r = document.querySelector('.list-item[data-key^=\"shop:\"] .row.selected .state-dot'); return r && r.style.background.includes('stopped')"),
      "the row to show the stopped container",
    );
    // The shell ignores the stop signal and is killed: the row says when, and with which code.
    const stoppedRow = ".list-item[data-key^=\"shop:\"] .row.selected";
    await waitFor(
      async () => /^Exited .+ ago$/.test(await driver.executeScript(`return document.querySelector('${stoppedRow} .row-status-line')?.textContent ?? ''`)),
      "the stopped row's exit time",
    );
    const capsules = await driver.executeScript(`return [...document.querySelectorAll('${stoppedRow} .capsule-badge')].map((e) => e.textContent)`);
    assert.ok(capsules.includes("137"), JSON.stringify(capsules));
    writeFileSync(join(artefacts, "e2e-main-stopped.png"), await driver.takeScreenshot(), "base64");

    // The tray panel's page lists the containers that still run.
    await driver.executeScript("window.location.href = '/panel.html'");
    await located(driver, ".panel-row");
    const panelTitles = await driver.executeScript("return [...document.querySelectorAll('.panel-row-title')].map((e) => e.textContent)");
    assert.deepEqual(panelTitles.sort(), ["db", "loose"]);
    writeFileSync(join(artefacts, "e2e-panel.png"), await driver.takeScreenshot(), "base64");
  } finally {
    await stack.stop();
  }
});

test("the Logs tab follows a container's lines as they come; the Terminal tab connects a shell and shows its prompt", async () => {
  const stack = await startStack();
  const { driver, engine } = stack;
  try {
    assert.equal(await engine.command("printer"), "ok");
    await waitFor(
      async () => driver.executeScript("return [...document.querySelectorAll('.row .row-title')].some((e) => e.textContent === 'printer')"),
      "the printer's row",
    );
    await driver.executeScript("[...document.querySelectorAll('.row')].find((r) => r.querySelector('.row-title').textContent === 'printer').click()");
    await waitFor(
      async () => (await driver.executeScript("return document.querySelector('.inspector-title')?.textContent")) === "printer",
      "the inspector of printer",
    );
    await driver.executeScript("document.querySelectorAll('.inspector-tabs .segment')[1].click()");
    const lines = () => driver.executeScript("return [...document.querySelectorAll('.log-row .log-text')].map((e) => e.textContent)");
    await waitFor(async () => (await lines()).some((l) => l.startsWith("line ")), "the first lines");
    const newest = async () => Math.max(...(await lines()).filter((l) => l.startsWith("line ")).map((l) => Number(l.slice(5))));
    const seen = await newest();
    await waitFor(async () => (await newest()) >= seen + 5, "lines as they come");
    await waitFor(async () => driver.executeScript("return document.querySelectorAll('.log-rule.err').length > 0"), "stderr lines marked");
    writeFileSync(join(artefacts, "e2e-logs.png"), await driver.takeScreenshot(), "base64");

    await driver.executeScript("document.querySelectorAll('.inspector-tabs .segment')[3].click()");
    await waitFor(
      async () => (await driver.executeScript("return document.querySelector('.terminal-state')?.textContent")) === "Connected",
      "the shell connected",
    );
    // The shell's prompt arrives through the exec connection and the output channel.
    await waitFor(
      async () => driver.executeScript("return document.querySelector('.xterm-rows')?.textContent.includes('#')"),
      "the shell's prompt",
    );
    writeFileSync(join(artefacts, "e2e-terminal.png"), await driver.takeScreenshot(), "base64");
  } finally {
    await stack.stop();
  }
});

test("the window follows a dark desktop theme", async () => {
  const stack = await startStack({ GTK_THEME: "Adwaita:dark" });
  const { driver } = stack;
  try {
    assert.equal(await driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
    await driver.executeScript("[...document.querySelectorAll('.row')].find((r) => r.querySelector('.row-title').textContent === 'web').click()");
    // Counted in the page: the cards are drawn anew as the list refreshes, and a handle taken to one
    // may be stale by the time it is asked about.
    await waitFor(async () => (await driver.executeScript("return document.querySelectorAll('.overview .card').length")) >= 5, "the overview cards");
    const canvas = await driver.executeScript("return getComputedStyle(document.querySelector('.shell-list')).backgroundColor");
    assert.equal(canvas, "rgb(20, 23, 27)");
    writeFileSync(join(artefacts, "e2e-main-dark.png"), await driver.takeScreenshot(), "base64");
  } finally {
    await stack.stop();
  }
});

// Benchmark, not a test: run only when PEMROW_BENCH_OUT names a file (bench/pages/run.sh). The time
// from asking the engine to pause or unpause a container to that row's dot changing on screen,
// through the real supervisor, hub and bridge, beside its peer from the same run: the engine's own
// pause command, which ends once the engine has done it (the difference is the program's part).
test("event to row latency", { skip: !process.env.PEMROW_BENCH_OUT }, async () => {
  const stack = await startStack();
  const { driver, engine } = stack;
  try {
    await driver.executeScript(`
      window.__changes = [];
      new MutationObserver(() => {
        const dot = document.querySelector('.list-item[data-key^="other:"] .state-dot');
        const role = dot && dot.style.background;
        if (role !== window.__role) { window.__role = role; window.__changes.push([role, performance.timeOrigin + performance.now()]); }
      }).observe(document.querySelector('.list-scroller'), { subtree: true, attributes: true, childList: true });`);
    const latencies = [];
    const commands = [];
    for (let i = 0; i < 20; i++) {
      const verb = i % 2 === 0 ? "pause" : "unpause";
      const want = verb === "pause" ? "paused" : "running";
      const before = Date.now();
      assert.equal(await engine.command(`${verb} loose`), "ok");
      const done = Date.now();
      commands.push(done - before);
      const seen = await waitFor(async () => {
        const changes = await driver.executeScript("return window.__changes");
        return changes.find(([role, at]) => role.includes(want) && at >= before)?.[1];
      }, `the row to show ${want}`);
      latencies.push(seen - before);
    }
    const q = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(p * xs.length))];
    const figures = {
      commandToRowMs: { n: latencies.length, p50: q(latencies, 0.5), p95: q(latencies, 0.95), max: Math.max(...latencies) },
      enginePauseCommandMs: { n: commands.length, p50: q(commands, 0.5), p95: q(commands, 0.95), max: Math.max(...commands) },
    };
    writeFileSync(process.env.PEMROW_BENCH_OUT, JSON.stringify(figures) + "\n");
  } finally {
    await stack.stop();
  }
});
