// The inspector's Files tab in the real program over the stand-in supervisor and Podman: it lists a
// container's root, opens a folder, a download lands in ~/Downloads with the container's bytes, and
// files dragged from another program on the display are refused over the inspector's header and
// uploaded into the folder when dropped on the tab.
//   node --test tests/e2e/files.test.mjs   (PEMROW_APP, PEMROW_BIN, PEMROW_WEB; inside xvfb-run and
//   dbus-run-session; PEMROW_ARTEFACTS keeps the screenshot)
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { spawn } from "node:child_process";
import { join } from "node:path";
import { test } from "node:test";

import { bin, picture, startStack, waitFor } from "./stack.mjs";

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

// The middle of the first element the selector finds, in the window's pixels.
const middleOf = (driver, css) =>
  driver.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return [Math.round((r.left + r.width / 2) * devicePixelRatio), Math.round((r.top + r.height / 2) * devicePixelRatio)];`,
    css,
  );

// Drags the files from a window of another program to a point of the main window and drops them
// there; resolves with what the drag's source was told ("taken" or "refused"). The helper lets go
// by itself once the window takes the drag; where the page answered that it does not, it is told
// to let go (nothing on its side changes to wait for).
async function dragFiles(driver, [x, y], paths) {
  await driver.executeScript(`
    const ipc = window.__PEMROW_IPC__;
    window.__dragAnswers = [];
    if (!ipc.__recorded) {
      const drag = ipc.drag;
      ipc.drag = (event) => {
        const taken = drag(event);
        window.__dragAnswers.push([event.type, taken]);
        return taken;
      };
      ipc.__recorded = true;
    }`);
  const child = spawn(join(bin, "drag_files"), ["Pemrow", String(x), String(y), ...paths], { stdio: ["pipe", "pipe", "inherit"] });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  const ended = new Promise((resolve, reject) => {
    child.on("error", reject);
    child.on("exit", (code) => (code === 0 ? resolve(out.trim()) : reject(new Error(`drag_files ended with ${code}`))));
  });
  const answer = await waitFor(
    async () => (await driver.executeScript("return window.__dragAnswers.find(([type]) => type === 'enter' || type === 'over') ?? null")),
    "the page's answer for the drag",
  );
  if (!answer[1]) child.stdin.write("release\n");
  child.stdin.end();
  return ended;
}

test("the Files tab lists a container's root, opens tmp, downloads a file into ~/Downloads with its bytes and uploads files dropped on the tab only", async () => {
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

    // Files dragged from the desktop: refused over the inspector's header, where nothing is
    // uploaded; dropped on the tab while it lists /tmp, both are uploaded there with their bytes.
    const dropped = [
      ["dropped-e2e.bin", Buffer.concat([Buffer.from("uploaded\n"), Buffer.from(expected).reverse()])],
      ["dropped-too.txt", Buffer.from("a second file\n")],
    ].map(([name, bytes]) => ({ name, bytes, local: join(box.dir, name) }));
    for (const file of dropped) writeFileSync(file.local, file.bytes);
    const locals = dropped.map((file) => file.local);
    assert.equal(await dragFiles(driver, await middleOf(driver, ".inspector-header"), locals), "refused");
    assert.equal((await state()).transfers.length, 1);
    assert.equal(await driver.executeScript("return document.querySelector('.files-drop') === null"), true);
    assert.equal(await dragFiles(driver, await middleOf(driver, ".files-tab .files-card"), locals), "taken");
    await waitFor(async () => {
      const s = await state();
      const wrong = s?.transfers.find((t) => t.state === "failed" || t.state === "cancelled");
      if (wrong) assert.fail(`a transfer ended ${wrong.state}: ${wrong.detail}`);
      return s && !s.loading && s.transfers.every((t) => t.state === "done") && dropped.every((f) => s.rows.includes(f.name));
    }, "the uploads to finish and the folder to list them").catch((e) => assert.fail(`${e.message}; the tab showed ${JSON.stringify(last)}`));
    assert.equal(await driver.executeScript("return document.querySelector('.files-drop') === null"), true);
    for (const file of dropped) assert.equal(await engine.command(`hex /tmp/${file.name}`), file.bytes.toString("hex"));
    await picture(driver, "e2e-files.png");
  } finally {
    await stack.stop();
  }
});
