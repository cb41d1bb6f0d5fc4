// The run sheet in the real program, over the stand-in supervisor in front of a real Podman
// engine: a new container run from a filled sheet, then edited from the inspector and re-created
// in place.
//   node --test tests/e2e/runsheet.test.mjs   (see stack.mjs for what it runs inside)
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { createRequire } from "node:module";
import { artefacts, located, startStack, waitFor } from "./stack.mjs";

const require = createRequire(join(process.env.PEMROW_WEB, "package.json"));
const { By } = require("selenium-webdriver");

const js = (driver, script, ...args) => driver.executeScript(script, ...args);
const rowTitles = (driver) => js(driver, "return [...document.querySelectorAll('.row .row-title')].map((e) => e.textContent)");
const rowKey = (driver, title) =>
  js(driver, "const r = [...document.querySelectorAll('.list-item')].find((e) => e.querySelector('.row-title')?.textContent === arguments[0]); return r ? r.dataset.key : null", title);
const sheetOpen = (driver) => js(driver, "return document.querySelector('.run-sheet') !== null");

// Types into a sheet field as a user does: keys into the focused input.
async function type(driver, name, value) {
  await located(driver, `.run-sheet [name="${name}"]`);
  const field = await driver.findElement(By.css(`.run-sheet [name="${name}"]`));
  await field.clear();
  await field.sendKeys(value);
  await waitFor(async () => (await js(driver, "return document.querySelector(arguments[0])?.value", `.run-sheet [name="${name}"]`)) === value, `${name} typed`);
}

test("a container run from the sheet appears; edited and re-created, it keeps its place", async () => {
  const stack = await startStack({ env: { PEMROW_TEST_DIALOG_ANSWERS: "yes" } });
  const { driver, engine } = stack;
  try {
    await located(driver, ".run-new:not([disabled])");
    await js(driver, "document.querySelector('.run-new').click()");
    await located(driver, ".run-sheet");
    await type(driver, "image", "localhost/busybox:test");
    await type(driver, "name", "made");
    await type(driver, "command", "sh -c \"trap 'exit 0' TERM; while true; do sleep 1 & wait; done\"");
    await js(driver, "document.querySelectorAll('.run-add')[0].click()");
    await type(driver, "containerPort:0", "80");
    await js(driver, "document.querySelectorAll('.run-add')[1].click()");
    await type(driver, "env:0", "GREETING=hello");
    writeFileSync(join(artefacts, "e2e-run-sheet.png"), await driver.takeScreenshot(), "base64");
    await js(driver, "document.querySelector('.run-submit').click()");

    await waitFor(async () => (await rowTitles(driver)).includes("made"), "the new row");
    await waitFor(async () => /running/.test(await engine.state("made")), "the engine to run made");
    await waitFor(async () => !(await sheetOpen(driver)), "the sheet to close");
    // The program selects the new container once its list has it; on a loaded machine that can
    // come after it stops looking, so the row is clicked as a user would.
    await js(driver, "[...document.querySelectorAll('.row')].find((r) => r.querySelector('.row-title').textContent === 'made')?.click()");
    await waitFor(async () => (await js(driver, "return document.querySelector('.inspector-title')?.textContent")) === "made", "made selected");
    const oldKey = await rowKey(driver, "made");
    const place = async () => (await rowTitles(driver)).indexOf("made");
    const before = await place();

    // Edit: the inspector's edit entry opens the sheet filled from the container's inspect.
    await located(driver, ".environment-recreate button");
    await js(driver, "document.querySelector('.environment-recreate button').click()");
    await located(driver, '.run-sheet [name="containerPort:0"]');
    assert.equal(await js(driver, "return document.querySelector('.run-sheet [name=\"image\"]').value"), "localhost/busybox:test");
    // Podman adds environment entries of its own (container=podman, HOME...); ours is among them.
    const env = await js(driver, "return [...document.querySelectorAll('.run-sheet input[name^=env]')].map((e) => e.value)");
    assert.ok(env.includes("GREETING=hello"), env.join(" "));
    await type(driver, "containerPort:0", "81");
    writeFileSync(join(artefacts, "e2e-run-sheet-edit.png"), await driver.takeScreenshot(), "base64");
    await js(driver, "document.querySelector('.run-submit').click()");

    // A new container under the old name, running, with the edited port; the old one gone.
    await waitFor(async () => {
      const key = await rowKey(driver, "made");
      return key && key !== oldKey;
    }, "the re-created row");
    await waitFor(async () => /running/.test(await engine.state("made")), "the engine to run the new made");
    await waitFor(async () => !(await sheetOpen(driver)), "the sheet to close after the re-create");
    assert.equal((await rowTitles(driver)).filter((t) => t === "made").length, 1);
    const bindings = () =>
      js(driver, "const r = [...document.querySelectorAll('.row')].find((e) => e.querySelector('.row-title').textContent === 'made'); return r ? [...r.querySelectorAll('.binding')].map((b) => b.textContent).join(' ') : ''");
    await waitFor(async () => /\D81$/.test(await bindings()), "the edited port in the row");
    // The row keeps its place once the list has settled after the engine's events.
    await waitFor(async () => (await place()) === before, "the row in its place");
    writeFileSync(join(artefacts, "e2e-run-sheet-done.png"), await driver.takeScreenshot(), "base64");
  } finally {
    await stack.stop();
  }
});
