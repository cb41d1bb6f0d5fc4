// The inspector's Files tab in the real program over the stand-in supervisor and Podman: it lists a
// container's root, opens a folder, a download lands in ~/Downloads with the container's bytes, and
// a file dropped on the tab is uploaded into the folder. The desktop's drag cannot be made under
// Xvfb: the test hands the page the drop event as the shell does.
//   node --test tests/e2e/files.test.mjs   (PEMROW_APP, PEMROW_BIN, PEMROW_WEB; inside xvfb-run and
//   dbus-run-session; PEMROW_ARTEFACTS keeps the screenshot)
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { picture, startStack, waitFor } from "./stack.mjs";

// What the engine helper's `tmpfile` writes: every byte value, then "pemrow\n".
const expected = Buffer.concat([Buffer.from([...Array(256).keys()]), Buffer.from("pemrow\n")]);
const NAME = "pemrow-e2e.bin";

// What the tab shows, read in one step inside the page: its folder, whether it loads, its rows and
// its transfers.
const tabState = (driver) =>
  driver.executeScript(`
    const tab = document.querySelector(".files-tab");
    if (!tab) return null;
    return {
      current: tab.querySelector(".files-crumb.current")?.textContent ?? null,
      loading: tab.querySelector(".files-toolbar .files-spinner") !== null,
      rows: [...tab.querySelectorAll(".file-row .file-title")].map((e) => e.textContent),
      selected: tab.querySelector(".file-row.selected .file-title")?.textContent ?? null,
      transfers: [...tab.querySelectorAll(".transfer-row")].map((e) => ({
        title: e.querySelector(".transfer-title").textContent, state: e.dataset.state,
        detail: e.querySelector(".transfer-detail")?.textContent ?? "",
      })),
      error: tab.querySelector(".files-center .empty-body")?.textContent ?? null,
    };`);

// Presses on a row as the user's mouse would (the events go to the row itself: a driver's pointer
// or key can be lost on a loaded machine, a script's dispatch cannot).
const onRow = (driver, name, script) =>
  driver.executeScript(
    `const row = [...document.querySelectorAll(".file-row")].find((r) => r.querySelector(".file-title").textContent === arguments[0]);
     if (!row) return false;
     ${script}
     return true;`,
    name,
  );

test("the Files tab lists a container's root, opens tmp, downloads a file into ~/Downloads with its bytes and uploads a dropped file", async () => {
  // The download's staging folder stays in the program's temporary folder: the stack's own.
  const stack = await startStack({ programTmp: true });
  const { driver, engine, box } = stack;
  let last = null;
  const state = async () => (last = await tabState(driver));
  try {
    assert.equal(await engine.command("tmpfile"), "ok");
    await driver.executeScript("[...document.querySelectorAll('.row')].find((r) => r.querySelector('.row-title').textContent === 'loose').click()");
    await waitFor(
      async () => (await driver.executeScript("return document.querySelector('.inspector-title')?.textContent")) === "loose",
      "the inspector of loose",
    );
    await driver.executeScript("document.querySelectorAll('.inspector-tabs .segment')[4].click()");

    // The root: "/" with busybox's folders, tmp among them.
    await waitFor(async () => {
      const s = await state();
      return s && !s.loading && s.rows.includes("tmp") && s.rows.includes("etc");
    }, "the container's root listed").catch((e) => assert.fail(`${e.message}; the tab showed ${JSON.stringify(last)}`));
    assert.equal(last.current, "/");

    // Opened by a double click on its row; the tab then lists /tmp with the file.
    assert.ok(await onRow(driver, "tmp", `
      row.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
      row.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, button: 0 }));`));
    await waitFor(async () => {
      const s = await state();
      return s && !s.loading && s.current === "tmp" && s.rows.includes(NAME);
    }, "the tmp folder listed").catch((e) => assert.fail(`${e.message}; the tab showed ${JSON.stringify(last)}`));

    // Downloaded with the row's button; the saved file has the container's bytes.
    assert.ok(await onRow(driver, NAME, `
      row.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
      row.querySelector(".file-download button").click();`));
    await waitFor(async () => {
      const s = await state();
      const row = s?.transfers.find((t) => t.title === NAME);
      if (row?.state === "failed" || row?.state === "cancelled") assert.fail(`the download ended ${row.state}: ${row.detail}`);
      return row?.state === "done";
    }, "the download to finish").catch((e) => assert.fail(`${e.message}; the tab showed ${JSON.stringify(last)}`));
    const saved = join(box.env.HOME, "Downloads", NAME);
    assert.ok(existsSync(saved), `${saved} was not written`);
    assert.ok(readFileSync(saved).equals(expected), "the saved file's bytes differ from the container's");

    // A file dropped on the window while the tab lists /tmp is uploaded there with its bytes.
    const local = join(box.dir, "dropped-e2e.bin");
    const bytes = Buffer.concat([Buffer.from("uploaded\n"), Buffer.from(expected).reverse()]);
    writeFileSync(local, bytes);
    await driver.executeScript("window.__PEMROW_IPC__.event('file-drop', { paths: [arguments[0]] })", local);
    await waitFor(async () => {
      const s = await state();
      const ended = s?.transfers.filter((t) => t.state !== "running") ?? [];
      const wrong = ended.find((t) => t.state !== "done");
      if (wrong) assert.fail(`a transfer ended ${wrong.state}: ${wrong.detail}`);
      return s && !s.loading && ended.length === 2 && s.rows.includes("dropped-e2e.bin");
    }, "the upload to finish and the folder to list it").catch((e) => assert.fail(`${e.message}; the tab showed ${JSON.stringify(last)}`));
    assert.equal(await engine.command("hex /tmp/dropped-e2e.bin"), bytes.toString("hex"));
    await picture(driver, "e2e-files.png");
  } finally {
    await stack.stop();
  }
});
