// The real pemrow-app under Xvfb and a private session bus, driven by WebKitWebDriver through
// selenium-webdriver. Each test has its own HOME, XDG_RUNTIME_DIR and data root.
//   node --test tests/e2e/shell.test.mjs   (PEMROW_APP names the program; run inside xvfb-run and
//   dbus-run-session)
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { createRequire } from "node:module";

const require = createRequire(join(process.env.PEMROW_WEB, "package.json"));
const { Builder, By } = require("selenium-webdriver");
const app = process.env.PEMROW_APP;

function sandbox() {
  const dir = mkdtempSync(join(tmpdir(), "pemrow-e2e-"));
  const runtime = join(dir, "run");
  mkdirSync(runtime, { mode: 0o700 });
  return {
    dir,
    root: join(dir, "home", ".local", "share", "Pemrow"),
    env: { ...process.env, HOME: join(dir, "home"), XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: join(dir, "home", ".config"),
      XDG_DATA_HOME: join(dir, "home", ".local", "share"), WEBKIT_DISABLE_COMPOSITING_MODE: "1", LANG: "C.UTF-8" },
    cleanup: () => rmSync(dir, { recursive: true, force: true }),
  };
}

async function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitFor(check, what, ms = 180000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
}

function exited(child) {
  return new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
}

test("the program shows its page; a command through the bridge brings an event back", async () => {
  const box = sandbox();
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env: { ...box.env, PEMROW_AUTOMATION: "1" }, stdio: "ignore" });
  let driver;
  try {
    await waitFor(async () => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false), "WebKitWebDriver");
    const capabilities = { browserName: "Pemrow", "webkitgtk:browserOptions": { binary: app, args: [] } };
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();

    // The main page is ours, served from the program's own asset scheme.
    assert.equal(await driver.getCurrentUrl(), "pemrow://localhost/index.html");
    // The page renders more than once as it starts: an element found may be replaced before it is
    // looked at, so the look is repeated until one found element is shown.
    await driver.wait(async () => {
      try {
        const shown = await driver.findElements(By.css("#root *"));
        return shown.length > 0 && (await shown[0].isDisplayed());
      } catch (error) {
        if (error.name === "StaleElementReferenceError") return false;
        throw error;
      }
    }, 180000);
    await driver.wait(async () => (await driver.executeScript("return document.documentElement.lang")) === "en-US", 180000);

    // set_settings with a new language: the reply is null, settings.json holds the record, and the
    // page receives the `language` event and applies it.
    const reply = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.pemrow
        .postMessage(JSON.stringify({ kind: "invoke", cmd: "set_settings", args: { value: { language: "de" } } }))
        .then(done, (e) => done(String(e)));`);
    assert.deepEqual(JSON.parse(reply), { ok: null });
    await driver.wait(async () => (await driver.executeScript("return document.documentElement.lang")) === "de", 180000);
    const stored = JSON.parse(readFileSync(join(box.root, "settings.json"), "utf8"));
    assert.equal(stored.language, "de");

    // A command with bad arguments answers the binding error and changes nothing.
    const refused = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.pemrow
        .postMessage(JSON.stringify({ kind: "invoke", cmd: "set_settings", args: { value: { startMinimized: "no" } } }))
        .then(done, (e) => done(String(e)));`);
    assert.match(JSON.parse(refused).err, /invalid args `value` for command `set_settings`/);
    assert.equal(JSON.parse(readFileSync(join(box.root, "settings.json"), "utf8")).startMinimized, true);

    // The pages run under the served content security policy: an inline script never runs.
    const inlineRan = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__inline = false;
      const script = document.createElement("script");
      script.textContent = "window.__inline = true";
      document.head.appendChild(script);  // an inline script that may run, runs on insertion
      done(window.__inline);`);
    assert.equal(inlineRan, false);

    // Navigation away from the app's pages is refused.
    await driver.executeScript("window.location.href = 'https://example.invalid/'");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await driver.getCurrentUrl(), "pemrow://localhost/index.html");

    // The first close of the main window with keep running in tray on remembers the tray hint.
    // (What happens to the process afterwards is WebDriver's: it ends the browser with the session.)
    await driver.close();
    await waitFor(() => JSON.parse(readFileSync(join(box.root, "settings.json"), "utf8")).trayHintShown === true,
      "the tray hint to be stored");
  } finally {
    await driver?.quit().catch(() => {});
    driverProcess.kill();
    await exited(driverProcess);
    box.cleanup();
  }
});

test("a second start with --quit ends the first with code 0; the bench log has its marks", async () => {
  const box = sandbox();
  const log = join(box.dir, "bench.log");
  const first = spawn(app, [], { env: { ...box.env, PEMROW_BENCH_LOG: log }, stdio: "ignore" });
  const firstExit = exited(first);
  try {
    const socket = join(box.env.XDG_RUNTIME_DIR, "app.pemrow.Pemrow.instance");
    await waitFor(() => existsSync(socket) && existsSync(log), "the first instance");
    const second = spawn(app, ["--quit"], { env: box.env, stdio: "ignore" });
    assert.deepEqual(await exited(second), { code: 0, signal: null });
    assert.deepEqual(await firstExit, { code: 0, signal: null });
    const lines = readFileSync(log, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    assert.deepEqual(lines.map((l) => l.mark), ["setup", "tray"]);
    assert.equal(existsSync(socket), false, "the guard's socket is gone");
  } finally {
    first.kill();
    box.cleanup();
  }
});

test("without a display a second start is still forwarded, and --quit still ends the first", async () => {
  const box = sandbox();
  const first = spawn(app, ["--background"], { env: box.env, stdio: "ignore" });
  const firstExit = exited(first);
  try {
    const socket = join(box.env.XDG_RUNTIME_DIR, "app.pemrow.Pemrow.instance");
    await waitFor(() => existsSync(socket), "the first instance");
    // As from a terminal over ssh or a logout script: no display at all.
    const headless = { ...box.env };
    delete headless.DISPLAY;
    delete headless.WAYLAND_DISPLAY;
    for (const args of [["--background"], ["--quit"]]) {
      const second = spawn(app, args, { env: headless, stdio: ["ignore", "ignore", "pipe"] });
      let stderr = "";
      second.stderr.on("data", (chunk) => (stderr += chunk));
      assert.deepEqual(await exited(second), { code: 0, signal: null }, `${args}: ${stderr}`);
    }
    assert.deepEqual(await firstExit, { code: 0, signal: null });
  } finally {
    first.kill();
    box.cleanup();
  }
});

test("a --root that cannot be resolved ends start-up with the error and writes nothing", async () => {
  const box = sandbox();
  try {
    const child = spawn(app, ["--root", "relative/root"], { env: box.env, cwd: box.dir, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const { code } = await exited(child);
    assert.equal(code, 101);
    assert.match(stderr, /^app: --root relative\/root: /);
    assert.equal(existsSync(join(box.dir, "relative")), false);
    assert.equal(existsSync(join(box.dir, "settings.json")), false);
  } finally {
    box.cleanup();
  }
});
