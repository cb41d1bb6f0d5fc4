// The Model Context Protocol page in the real program, over the stand-in supervisor in front of a
// real Podman engine and the stand-in's `pemrow`, which keeps the bridge's clients, calls and
// levels in files under the data root's `mcp` folder. Driven through WebKitWebDriver under Xvfb.
//   node --test tests/e2e/mcp.test.mjs   (PEMROW_APP, PEMROW_BIN, PEMROW_WEB; inside xvfb-run and
//   dbus-run-session)
import assert from "node:assert/strict";
import { appendFileSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { startStack, waitFor } from "./stack.mjs";

const call = (time, client, tool, summary) => JSON.stringify({ time, client, tool, summary, ok: true, ms: 40 }) + "\n";

test("the page shows the bridge's agents and calls, follows its folder, and blocks, undoes and changes levels", async () => {
  const stack = await startStack({ env: { TZ: "UTC" }, readyCss: ".sidebar-row" });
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

    // A call the bridge writes reaches the shown page by itself.
    appendFileSync(join(mcp, "activity.jsonl"), call("2026-01-15T08:58:00Z", "claude-1", "restart", "shop-web-1"));
    await waitFor(async () => (await texts(".activity-tool"))[0] === "restart", "the new call");

    // Block, then the toast's Undo.
    const row = "document.querySelector('.agent-row[data-id=\"claude-1\"]')";
    await driver.executeScript(`${row}.querySelector('.agent-block').click()`);
    await waitFor(() => levels()["claude-1"] === "off", "the stand-in to store the block");
    // The toast leaves after a few seconds of the page's own clock: it is read and its Undo pressed
    // in one step inside the page, once the row shows the agent as blocked.
    const undone = `const toast = document.querySelector('.mcp-toast');
      if (!toast || ${row}.querySelector('.agent-allow') === null) return null;
      const text = toast.querySelector('.t-card-value').textContent;
      toast.querySelector('.mcp-undo').click();
      return text;`;
    assert.equal(await waitFor(() => driver.executeScript(undone), "the blocked toast and the Allow button"),
      "Blocked Claude Code. Its Pemrow tools are off.");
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
