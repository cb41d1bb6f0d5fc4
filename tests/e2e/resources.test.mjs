// The volumes page's create and remove sheets in the real program, over the stand-in supervisor in
// front of a real Podman engine, driven through WebKitWebDriver under Xvfb. What the page shows is
// checked against what the engine holds, asked on the engine's own socket.
//   node --test tests/e2e/resources.test.mjs   (PEMROW_APP, PEMROW_BIN, PEMROW_WEB; inside xvfb-run
//   and dbus-run-session; PEMROW_ARTEFACTS keeps the screenshots)
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { artefacts, engineRequest, fillSheetField as type, located, startStack, waitFor } from "./stack.mjs";

const engineGet = (socketPath, path) => engineRequest(socketPath, "GET", path);


test("a volume made from its sheet is listed, selected and in the engine; Delete asks, and the confirmation removes it", async () => {
  const stack = await startStack({ readyCss: ".sidebar-row" });
  const { driver, box } = stack;
  const socket = join(box.dir, "engine.sock");
  try {
    await driver.executeScript("document.querySelectorAll('.sidebar-row')[2].click()");
    await located(driver, '.resource-page[data-page="volumes"]');
    await waitFor(async () => driver.executeScript("return document.querySelector('.resource-page .resource-spinner') === null"), "the volumes listed");

    // The page's New button sits in the window's page header.
    await located(driver, ".page-header-actions .resource-primary");
    await driver.executeScript("document.querySelector('.page-header-actions .resource-primary').click()");
    await located(driver, ".sheet .sheet-create");
    await type(driver, 0, "e2e-data");
    await type(driver, 1, "env=e2e, tier");
    await driver.executeScript("document.querySelector('.sheet .sheet-create').click()");
    await waitFor(async () => driver.executeScript("return document.querySelector('.sheet') === null"), "the sheet to close");
    const volume = await engineGet(socket, "/volumes/e2e-data");
    assert.equal(volume.status, 200);
    assert.deepEqual(volume.body.Labels, { env: "e2e", tier: "" });
    await located(driver, '.resource-row.selected[data-id="e2e-data"]');
    writeFileSync(join(artefacts, "e2e-volumes.png"), await driver.takeScreenshot(), "base64");

    // Delete on the list asks first, with the volume's name in the question.
    await driver.executeScript(
      "document.querySelector('.resource-scroller').dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true }))");
    await waitFor(
      async () => driver.executeScript("return document.querySelector('.sheet .sheet-text')?.textContent.includes('e2e-data')"),
      "the removal's question");
    assert.equal((await engineGet(socket, "/volumes/e2e-data")).status, 200, "asking removes nothing");
    await located(driver, ".sheet .sheet-confirm.armed");
    writeFileSync(join(artefacts, "e2e-volume-remove.png"), await driver.takeScreenshot(), "base64");
    await driver.executeScript("document.querySelector('.sheet .sheet-confirm').click()");
    await waitFor(async () => (await engineGet(socket, "/volumes/e2e-data")).status === 404, "the engine to remove the volume");
    await waitFor(
      async () => driver.executeScript("return document.querySelector('.sheet') === null && document.querySelector('.resource-row[data-id=\"e2e-data\"]') === null"),
      "the sheet closed and the row gone");
  } finally {
    await stack.stop();
  }
});
