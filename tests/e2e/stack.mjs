// What every end-to-end test stands on: the engine helper with its containers, the stand-in
// supervisor in front of it (its machine initialised but not started: the program starts it when
// its main window first opens), and the real program under WebKitWebDriver, each in a private home.
// The tests run inside xvfb-run and dbus-run-session with PEMROW_APP, PEMROW_BIN, PEMROW_WEB and
// PEMROW_ARTEFACTS (the folder for their screenshots) set.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { createServer } from "node:net";
import { createInterface } from "node:readline";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createRequire } from "node:module";

const require = createRequire(join(process.env.PEMROW_WEB, "package.json"));
const { Builder } = require("selenium-webdriver");
const app = process.env.PEMROW_APP;
export const bin = process.env.PEMROW_BIN;
// No fallback to the temporary folder: a run checks that folder for leftovers, so a screenshot kept
// there fails the run long after the test that left it.
if (!process.env.PEMROW_ARTEFACTS) throw new Error("PEMROW_ARTEFACTS is not set: it names the folder the screenshots are kept in");
export const artefacts = process.env.PEMROW_ARTEFACTS;

export function sandbox() {
  const dir = mkdtempSync(join(tmpdir(), "pemrow-e2e-"));
  const runtime = join(dir, "run");
  mkdirSync(runtime, { mode: 0o700 });
  const root = join(dir, "root");
  mkdirSync(root);
  // A user's home folder exists before any program runs (downloads go into its Downloads).
  mkdirSync(join(dir, "home"));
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

export const freePort = () =>
  new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

// The deadline only ends a hung run: the machine may be loaded, so no step counts on being quick.
export async function waitFor(check, what, ms = 180000) {
  const end = Date.now() + ms;
  for (;;) {
    let value;
    try {
      value = await check();
    } catch (e) {
      // The page redrew what the check was reading (the driver then reports a stale element), or is
      // being replaced by the next one, which ends a script run in the old one: look again.
      if (e.name !== "StaleElementReferenceError" && e.name !== "NoSuchFrameError") throw e;
    }
    if (value) return value;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Waits for an element, asked about inside the page: a handle to a row that the list has drawn
// anew meanwhile (statistics refresh the rows) would be stale.
export const located = (driver, css) =>
  waitFor(async () => driver.executeScript("return document.querySelector(arguments[0]) !== null", css), css);

// Sets a sheet field's text as typing would, in one step inside the page (no key can be lost).
export const fillSheetField = (driver, index, text) =>
  driver.executeScript(
    `const input = document.querySelectorAll('.sheet .sheet-input')[arguments[0]];
     input.value = arguments[1];
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
    index, text);

// Saves a picture of the window into the artefacts. The driver's snapshot waits for the page's next
// paint, which a page with nothing changing may never make: a speck of the page is changed on every
// frame until the picture is taken.
export async function picture(driver, name) {
  await driver.executeScript(`
    const speck = document.createElement("div");
    speck.id = "pemrow-repaint";
    speck.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none";
    document.body.append(speck);
    const step = (n) => { speck.style.background = n % 2 ? "#000" : "#fff"; speck.frame = requestAnimationFrame(() => step(n + 1)); };
    step(0);`);
  try {
    writeFileSync(join(artefacts, name), await driver.takeScreenshot(), "base64");
  } finally {
    await driver.executeScript(`const speck = document.getElementById("pemrow-repaint"); cancelAnimationFrame(speck?.frame); speck?.remove();`);
  }
}

// The id of a process on the machine whose arguments `matches` accepts, or null.
export function processWith(matches) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    let args;
    try {
      args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
    } catch {
      continue;
    }
    if (matches(args)) return Number(pid);
  }
  return null;
}

// One request on an engine's socket (the engine's own, or the supervisor's docker pipe), with an
// optional JSON body sent with its length, as the supervisor asks of a create: the status and the
// body, parsed when it is JSON.
export const engineRequest = (socketPath, method, path, body) =>
  new Promise((resolve, reject) => {
    const data = body === undefined ? "" : JSON.stringify(body);
    const headers = { host: "docker", "content-type": "application/json", "content-length": Buffer.byteLength(data) };
    const req = request({ socketPath, path, method, headers }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => {
        let parsed = text;
        try {
          parsed = text ? JSON.parse(text) : null;
        } catch {}
        resolve({ status: res.statusCode, body: parsed });
      });
    });
    req.on("error", reject);
    req.end(data);
  });

export const exited = (child) => new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));

// The engine helper: lines in, lines out.
export function startEngine(socket, port, env, extra) {
  const child = spawn(join(bin, "pages_engine"), [socket, String(port), ...extra], { env, stdio: ["pipe", "pipe", "inherit"] });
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

// Resolves once the supervisor says it serves its root (both its pipes are open); what it says is
// passed on to the test's own error output.
const serving = (supervisor) =>
  new Promise((resolve, reject) => {
    let said = "";
    supervisor.stderr.on("data", (chunk) => {
      process.stderr.write(chunk);
      if (said === null) return;
      said += chunk;
      if (said.includes("supervisor: serving ")) {
        said = null;
        resolve();
      }
    });
    supervisor.once("exit", (code) => reject(new Error(`the supervisor ended (${code}) before it served: ${said}`)));
  });

// The whole stack with the main window at 1280x800, ready once `readyCss` is drawn. With `programTmp`
// the program keeps its temporary files (a download's staging folder) in the stack's own folder,
// which goes with the stack; with `registry` the engine pulls from a registry on loopback.
export async function startStack({ env: extraEnv = {}, readyCss = '.list-item[data-key="other"]', programTmp = false, registry = false } = {}) {
  mkdirSync(artefacts, { recursive: true });
  const box = sandbox();
  Object.assign(box.env, extraEnv);
  const engine = startEngine(join(box.dir, "engine.sock"), await freePort(), box.env, registry ? ["registry"] : []);
  const stack = { box, engine, root: box.root, socket: join(box.dir, "engine.sock") };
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
      { env: box.env, stdio: ["ignore", "inherit", "pipe"] });
    // The program's first window starts the machine with `pemrow start`, which starts a supervisor of
    // its own for a root that none serves yet: this one listens before the program runs.
    await serving(stack.supervisor);
    const port = await freePort();
    const programEnv = { ...box.env, PEMROW_AUTOMATION: "1" };
    if (programTmp) {
      programEnv.TMPDIR = join(box.dir, "tmp");
      mkdirSync(programEnv.TMPDIR, { mode: 0o700 });
    }
    stack.driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env: programEnv, stdio: "ignore" });
    await waitFor(async () => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false), "WebKitWebDriver");
    stack.driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: "Pemrow", "webkitgtk:browserOptions": { binary: app, args: ["--root", box.root] } })
      .build();
    await stack.driver.manage().window().setRect({ width: 1280, height: 800 });
    await located(stack.driver, readyCss);
    return stack;
  } catch (error) {
    await stack.stop();
    throw error;
  }
}
