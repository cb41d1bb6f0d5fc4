// The ports and disk pages in the real program, over the stand-in supervisor in front of a real
// Podman engine, driven through WebKitWebDriver under Xvfb.
//   node --test tests/e2e/ports_disk.test.mjs   (PEMROW_APP, PEMROW_BIN, PEMROW_WEB; inside xvfb-run
//   and dbus-run-session; PEMROW_ARTEFACTS keeps the screenshots)
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { artefacts, startStack, waitFor } from "./stack.mjs";

const DISK_ENTRY = 4;
const PORTS_ENTRY = 5;

test("the ports page lists the running container's published port; the disk page shows the engine's usage", async () => {
  const stack = await startStack();
  const { driver } = stack;
  try {
    await driver.executeScript(`document.querySelectorAll('.sidebar-row')[${PORTS_ENTRY}].click()`);
    // Read in one step inside the page: the rows are drawn anew at each publication.
    const webRow = () =>
      driver.executeScript(`
        const row = [...document.querySelectorAll('.ports-row')].find((r) => r.querySelector('.ports-title')?.textContent === 'web');
        return row && { port: row.querySelector('.chip-port')?.textContent, bind: row.querySelector('.chip-bind')?.textContent,
                         group: row.closest('.ports-card')?.dataset.group };`);
    const row = await waitFor(webRow, "the web service's row on the ports page");
    assert.match(row.port, /^\d+\u2009\u2192\u200980$/);
    assert.equal(row.bind, "127.0.0.1");
    assert.equal(row.group, "containers");  // its working folder lies in no repository
    // Only running containers that publish a port are listed.
    const titles = await driver.executeScript("return [...document.querySelectorAll('.ports-title')].map((e) => e.textContent)");
    assert.deepEqual(titles, ["web"]);
    writeFileSync(join(artefacts, "e2e-ports.png"), await driver.takeScreenshot(), "base64");

    await driver.executeScript(`document.querySelectorAll('.sidebar-row')[${DISK_ENTRY}].click()`);
    const rows = () =>
      driver.executeScript(
        "return [...document.querySelectorAll('.disk-row[data-kind]')].map((r) => ({ kind: r.dataset.kind, total: r.querySelectorAll('.disk-num')[0].textContent }))",
      );
    const measured = await waitFor(async () => {
      const drawn = await rows();
      return drawn.length === 4 && drawn;
    }, "the disk page's four rows");
    assert.deepEqual(measured.map((r) => r.kind), ["images", "containers", "volumes", "build"]);
    assert.equal(measured[1].total, "3");
    assert.ok(Number(measured[0].total) >= 1, JSON.stringify(measured));
    const free = await driver.executeScript("return document.querySelector('.disk-card[data-card=\"host_free\"] .disk-card-value').textContent");
    assert.notEqual(free, "\u2014", "the supervisor's data disk gives the free space");
    writeFileSync(join(artefacts, "e2e-disk.png"), await driver.takeScreenshot(), "base64");
  } finally {
    await stack.stop();
  }
});
