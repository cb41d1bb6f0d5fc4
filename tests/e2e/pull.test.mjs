// An image pull from the images page in the real program, over the stand-in supervisor in front of
// a real Podman engine that pulls from an image registry on loopback, driven through
// WebKitWebDriver under Xvfb.
// The driver takes no pictures: its snapshot of a page at rest can wait forever.
//   node --test tests/e2e/pull.test.mjs   (PEMROW_APP, PEMROW_BIN, PEMROW_WEB; inside xvfb-run and
//   dbus-run-session)
import assert from "node:assert/strict";
import { test } from "node:test";

import { engineRequest, fillSheetField, located, startStack, waitFor } from "./stack.mjs";

const IMAGES_ENTRY = 1;

test("a pull from the images page shows its progress, ends pulled, and the image is listed and in the engine", async () => {
  const stack = await startStack({ readyCss: ".sidebar-row", registry: true });
  const { driver, engine, socket } = stack;
  try {
    const host = await engine.command("registry");
    assert.match(host, /^127\.0\.0\.1:\d+$/);
    const reference = `${host}/e2e/busybox:1`;

    await driver.executeScript(`document.querySelectorAll('.sidebar-row')[${IMAGES_ENTRY}].click()`);
    await located(driver, '.resource-page[data-page="images"]');
    await located(driver, ".page-header-actions .resource-primary");
    await driver.executeScript("document.querySelector('.page-header-actions .resource-primary').click()");
    await located(driver, ".sheet .pull-start");

    // Every view of the pull the page receives, in order, as the program sends them.
    await driver.executeScript(`
      const receiver = window.__PEMROW_IPC__;
      const deliver = receiver.event.bind(receiver);
      window.pulls = [];
      receiver.event = (name, payload) => {
        if (name === "resources:pull") window.pulls.push(payload);
        deliver(name, payload);
      };`);
    await fillSheetField(driver, 0, `  ${reference} `);
    await driver.executeScript("document.querySelector('.sheet .pull-start').click()");
    const views = await waitFor(async () => {
      const seen = await driver.executeScript("return window.pulls");
      return seen.length > 0 && seen.at(-1).phase !== "pulling" && seen;
    }, "the pull to end");

    const last = views.at(-1);
    assert.deepEqual(last, { reference, phase: "done", fraction: 1, status: `Pulled ${reference}`, error: null }, JSON.stringify(views));
    const pulling = views.slice(0, -1);
    assert.ok(pulling.every((v) => v.phase === "pulling" && v.reference === reference && v.error === null), JSON.stringify(views));
    // Contacting the registry, with no fraction until a layer reports; then the layers counted,
    // with the fraction of their bytes that came. (The first line can overtake the start's view.)
    const contacting = pulling.filter((v) => v.status === "Contacting the registry\u2026").length;
    assert.ok(pulling.slice(0, contacting).every((v) => v.status === "Contacting the registry\u2026"), JSON.stringify(views));
    const layered = pulling.findIndex((v) => / of \d+ layers?$/.test(v.status));
    assert.ok(layered >= contacting, JSON.stringify(views));
    for (const before of pulling.slice(0, layered)) assert.equal(before.fraction, null, JSON.stringify(views));
    for (const after of pulling.slice(layered)) assert.ok(after.fraction >= 0 && after.fraction <= 1, JSON.stringify(views));
    // Every layer counted done before the reply ends.
    assert.match(pulling.at(-1).status, /^\S.* (\d+) of \1 layers?$/, JSON.stringify(views));

    // The sheet says so, the engine holds the image, and the list shows it once the sheet is done.
    await waitFor(
      async () => (await driver.executeScript("return document.querySelector('.sheet .pull-status')?.textContent")) === `Pulled ${reference}`,
      "the sheet's pulled line",
    );
    const images = await engineRequest(socket, "GET", "/images/json");
    assert.ok(images.body.some((image) => (image.RepoTags ?? []).includes(reference)), JSON.stringify(images.body));
    await driver.executeScript("document.querySelector('.sheet .btn-primary').click()");
    await waitFor(
      async () =>
        driver.executeScript(
          "return document.querySelector('.sheet') === null && [...document.querySelectorAll('.resource-row .resource-title')].some((e) => e.textContent === arguments[0])",
          reference,
        ),
      "the sheet closed and the image listed",
    );
  } finally {
    await stack.stop();
  }
});
