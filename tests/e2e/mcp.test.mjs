// The Model Context Protocol page in the real program, over the stand-in supervisor in front of a
// real Podman engine and the stand-in's `pemrow`, which keeps the bridge's clients, calls and
// levels in files under the data root's `mcp` folder. Driven through WebKitWebDriver under Xvfb.
//   node --test tests/e2e/mcp.test.mjs   (PEMROW_APP, PEMROW_BIN, PEMROW_WEB; inside xvfb-run and
//   dbus-run-session; PEMROW_ARTEFACTS keeps the screenshots)
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { createInterface } from "node:readline";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { createRequire } from "node:module";

const require = createRequire(join(process.env.PEMROW_WEB, "package.json"));
const { Builder, By, until } = require("selenium-webdriver");
const app = process.env.PEMROW_APP;
const bin = process.env.PEMROW_BIN;
const artefacts = process.env.PEMROW_ARTEFACTS ?? join(tmpdir(), "pemrow-e2e-screenshots");

const freePort = () =>
  new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

async function waitFor(check, what, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const exited = (child) => new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));

// The engine with its containers, the stand-in supervisor in front of it, and the program under
// WebKitWebDriver, each in a private home; the stand-in's programs are found on the search path.
async function startStack() {
  mkdirSync(artefacts, { recursive: true });
  const dir = mkdtempSync(join(tmpdir(), "pemrow-e2e-mcp-"));
  const root = join(dir, "root");
  mkdirSync(join(dir, "run"), { mode: 0o700 });
  mkdirSync(root);
  const env = {
    ...process.env, HOME: join(dir, "home"), XDG_RUNTIME_DIR: join(dir, "run"), XDG_CONFIG_HOME: join(dir, "home", ".config"),
    XDG_DATA_HOME: join(dir, "home", ".local", "share"), WEBKIT_DISABLE_COMPOSITING_MODE: "1", LANG: "C.UTF-8", TZ: "UTC",
    PATH: `${bin}:${process.env.PATH}`,
  };
  const engine = spawn(join(bin, "pages_engine"), [join(dir, "engine.sock"), String(await freePort())], { env, stdio: ["pipe", "pipe", "inherit"] });
  const ready = new Promise((resolve) => createInterface({ input: engine.stdout }).once("line", resolve));
  const stack = { root };
  stack.stop = async () => {
    await stack.driver?.quit().catch(() => {});
    stack.driverProcess?.kill();
    if (stack.driverProcess) await exited(stack.driverProcess);
    stack.supervisor?.kill();
    if (stack.supervisor) await exited(stack.supervisor);
    engine.stdin.end();
    await exited(engine);
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    assert.equal(await ready, "ready");
    assert.equal(spawnSync(join(bin, "pemrow"), ["--root", root, "init"], { env }).status, 0);
    stack.supervisor = spawn(join(bin, "pemrow-supervisor"), ["--root", root, "--engine", `unix://${join(dir, "engine.sock")}`], { env, stdio: "inherit" });
    const port = await freePort();
    stack.driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env: { ...env, PEMROW_AUTOMATION: "1" }, stdio: "ignore" });
    await waitFor(async () => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false), "WebKitWebDriver");
    stack.driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: "Pemrow", "webkitgtk:browserOptions": { binary: app, args: ["--root", root] } })
      .build();
    await stack.driver.manage().window().setRect({ width: 1280, height: 800 });
    await stack.driver.wait(until.elementLocated(By.css(".sidebar-row")), 60000);
    return stack;
  } catch (error) {
    await stack.stop();
    throw error;
  }
}

const call = (time, client, tool, summary) => JSON.stringify({ time, client, tool, summary, ok: true, ms: 40 }) + "\n";

test("the page shows the bridge's agents and calls, follows its folder, and blocks, undoes and changes levels", async () => {
  const stack = await startStack();
  const { driver, root } = stack;
  const mcp = join(root, "mcp");
  try {
    writeFileSync(join(mcp, "clients.json"), JSON.stringify({ clients: [
      { id: "claude-1", name: "Claude Code", version: "2.1.0", calls: 2, default_level: "manage" },
      { id: "cursor-7", name: "unknown", default_level: "read" },
    ] }));
    writeFileSync(join(mcp, "activity.jsonl"), call("2026-01-15T08:56:00Z", "claude-1", "ps", "") + call("2026-01-15T08:57:00Z", "cursor-7", "logs", "web"));
    const levels = () => {
      try {
        return JSON.parse(readFileSync(join(mcp, "levels.json"), "utf8")).levels;
      } catch {
        return {};
      }
    };
    const texts = (selector) => driver.executeScript(`return [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent)`);

    await driver.executeScript("[...document.querySelectorAll('.sidebar-row')].pop().click()");
    await waitFor(async () => (await texts(".agent-name")).length === 2, "the two agents");
    assert.deepEqual(await texts(".agent-name"), ["Claude Code", "cursor-7"]);
    assert.deepEqual(await texts(".activity-tool"), ["logs", "ps"]);
    assert.deepEqual(await texts(".activity-time"), ["8:57:00\u202fAM", "8:56:00\u202fAM"]);
    writeFileSync(join(artefacts, "e2e-mcp.png"), await driver.takeScreenshot(), "base64");

    // A call the bridge writes reaches the shown page by itself.
    appendFileSync(join(mcp, "activity.jsonl"), call("2026-01-15T08:58:00Z", "claude-1", "restart", "shop-web-1"));
    await waitFor(async () => (await texts(".activity-tool"))[0] === "restart", "the new call");

    // Block, then the toast's Undo.
    const row = "document.querySelector('.agent-row[data-id=\"claude-1\"]')";
    await driver.executeScript(`${row}.querySelector('.agent-block').click()`);
    await waitFor(() => levels()["claude-1"] === "off", "the stand-in to store the block");
    await waitFor(async () => (await texts(".mcp-toast .t-card-value"))[0] === "Blocked Claude Code. Its Pemrow tools are off.", "the blocked toast");
    await waitFor(async () => driver.executeScript(`return ${row}.querySelector('.agent-allow') !== null`), "the Allow button");
    writeFileSync(join(artefacts, "e2e-mcp-blocked.png"), await driver.takeScreenshot(), "base64");
    await driver.executeScript("document.querySelector('.mcp-undo').click()");
    await waitFor(() => levels()["claude-1"] === "manage", "the undo to restore the level");
    await waitFor(async () => driver.executeScript(`return ${row}.querySelector('select')?.value`), "the level menu again");

    // A level from the menu.
    await driver.executeScript(`const s = ${row}.querySelector('select'); s.value = 'full'; s.dispatchEvent(new Event('change', { bubbles: true }));`);
    await waitFor(() => levels()["claude-1"] === "full", "the new level");
    await waitFor(async () => (await driver.executeScript(`return ${row}.querySelector('.popup-value').textContent`)) === "Full", "the menu to show it");
  } finally {
    await stack.stop();
  }
});
