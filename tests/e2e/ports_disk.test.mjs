// The ports and disk pages in the real program, over the stand-in supervisor in front of a real
// Podman engine, driven through WebKitWebDriver under Xvfb. What the pages show is checked against
// what the engine holds, asked on the engine's own socket. The driver takes no pictures here: its
// snapshot of these pages can wait forever (their pictures come from the page tests).
//   node --test tests/e2e/ports_disk.test.mjs   (PEMROW_APP, PEMROW_BIN, PEMROW_WEB; inside xvfb-run
//   and dbus-run-session)
import assert from "node:assert/strict";
import { test } from "node:test";

import { engineRequest, located, startStack, waitFor } from "./stack.mjs";

const DISK_ENTRY = 4;
const PORTS_ENTRY = 5;

// The disk page's usage rows as drawn, read in one step inside the page (each publication draws
// them anew), with whether a measurement is under way.
const diskRows = (driver) =>
  driver.executeScript(`
    const rows = [...document.querySelectorAll('.disk-row[data-kind]')].map((r) => {
      const cells = r.querySelectorAll('.disk-num');
      return { kind: r.dataset.kind, total: cells[0].textContent, active: cells[1].textContent, size: cells[2].textContent };
    });
    return { rows, loading: document.querySelector('.page-header-actions .resource-spinner') !== null };`);

const row = (drawn, kind) => drawn.rows.find((r) => r.kind === kind);

test("the ports page lists the published port and its Stop reaches the engine; the disk page shows the engine's usage and Refresh measures it again", async () => {
  const stack = await startStack({ readyCss: ".sidebar-row" });
  const { driver, engine, socket } = stack;
  try {
    const volume = await engineRequest(socket, "POST", "/volumes/create", { Name: "e2e-disk" });
    assert.equal(volume.status, 201, JSON.stringify(volume.body));
    // The volume holds data, written by a container that is gone again (the container counts
    // below stay the helper's).
    const filler = await engineRequest(socket, "POST", "/containers/create?name=e2e-filler",
      { Image: "localhost/busybox:test", Cmd: ["sh", "-c", "head -c 300000 /dev/zero > /v/data"], HostConfig: { Binds: ["e2e-disk:/v"] } });
    assert.equal(filler.status, 201, JSON.stringify(filler.body));
    assert.equal((await engineRequest(socket, "POST", "/containers/e2e-filler/start")).status, 204);
    assert.equal((await engineRequest(socket, "POST", "/containers/e2e-filler/wait")).body.StatusCode, 0);
    assert.equal((await engineRequest(socket, "DELETE", "/containers/e2e-filler")).status, 204);
    const web = await engineRequest(socket, "GET", "/containers/shop-web-1/json");
    const hostPort = web.body.NetworkSettings.Ports["80/tcp"][0].HostPort;

    // The ports page: the web service alone (the one running container that publishes a port),
    // in the containers group (its working folder lies in no repository), bound to loopback.
    await driver.executeScript(`document.querySelectorAll('.sidebar-row')[${PORTS_ENTRY}].click()`);
    const webRow = () =>
      driver.executeScript(`
        const rows = [...document.querySelectorAll('.ports-row')];
        const row = rows.find((r) => r.querySelector('.ports-title')?.textContent === 'web');
        return row && { titles: rows.map((r) => r.querySelector('.ports-title').textContent), port: row.querySelector('.chip-port')?.textContent,
                        bind: row.querySelector('.chip-bind')?.textContent, link: row.querySelector('.binding')?.title,
                        group: row.closest('.ports-card')?.dataset.group,
                        exposed: [...document.querySelectorAll('.filter-chip .count-pill')].map((e) => e.textContent) };`);
    const drawn = await waitFor(webRow, "the web service's row on the ports page");
    assert.deepEqual(drawn.titles, ["web"]);
    assert.equal(drawn.port, `${hostPort}\u2009\u2192\u200980`);
    assert.equal(drawn.bind, "127.0.0.1");
    assert.equal(drawn.link, `Open http://localhost:${hostPort}`, "a web port opens in the browser, on this machine");
    assert.equal(drawn.group, "containers");
    assert.deepEqual(drawn.exposed, ["0"], "a port bound to loopback is not exposed");
    // The stylesheet's heights, as this browser engine lays them out.
    const portsHeights = await driver.executeScript(`
      const height = (css) => document.querySelector(css).getBoundingClientRect().height;
      return { header: height('.ports-group-header'), row: height('.ports-row'), stopAll: height('.ports-stop-all') };`);
    assert.deepEqual(portsHeights, { header: 52, row: 52, stopAll: 26 });

    // The disk page: the engine's own counts of images, containers and volumes.
    await driver.executeScript(`document.querySelectorAll('.sidebar-row')[${DISK_ENTRY}].click()`);
    const df = (await engineRequest(socket, "GET", "/system/df")).body;
    const running = df.Containers.filter((c) => c.State === "running").length;
    assert.equal(running, 3);
    const measured = await waitFor(async () => {
      const now = await diskRows(driver);
      return now.rows.length === 4 && !now.loading && row(now, "volumes").total === String(df.Volumes.length) && now;
    }, "the disk page's four rows with the new volume");
    assert.deepEqual(measured.rows.map((r) => r.kind), ["images", "containers", "volumes", "build"]);
    const diskHeights = await driver.executeScript(`
      const height = (css) => document.querySelector(css).getBoundingClientRect().height;
      return { header: height('.disk-header'), row: height('.disk-row[data-kind]'), bar: height('.disk-bar') };`);
    assert.deepEqual(diskHeights, { header: 30, row: 40, bar: 8 });
    assert.equal(row(measured, "images").total, String(df.Images.length));
    assert.equal(row(measured, "containers").total, String(df.Containers.length));
    assert.equal(row(measured, "containers").active, String(running));
    assert.match(row(measured, "images").size, /\d/);
    // A volume that holds data is never shown as empty.
    assert.ok(df.Volumes.find((v) => v.Name === "e2e-disk").UsageData.Size >= 300000, JSON.stringify(df.Volumes));
    assert.match(row(measured, "volumes").size, /[1-9]/);
    const free = await driver.executeScript("return document.querySelector('.disk-card[data-card=\"host_free\"] .disk-card-value').textContent");
    assert.notEqual(free, "\u2014", "the supervisor's data disk gives the free space");

    // A container stopped behind the page's back changes no disk row by itself (a stop is no
    // reason to measure); Refresh asks the engine again.
    const stopped = await engineRequest(socket, "POST", "/containers/loose/stop?t=0");
    assert.equal(stopped.status, 204);
    await waitFor(async () => /exited|stopped/.test(await engine.state("loose")), "the engine to stop loose");
    await driver.executeScript("document.querySelector('.page-header-actions .disk-refresh').click()");
    await waitFor(async () => {
      const now = await diskRows(driver);
      return now.rows.length === 4 && row(now, "containers").active === String(running - 1) && row(now, "containers").total === "3";
    }, "the disk page to count one container fewer running");

    // The row's Stop stops the container in the engine, and the page then has nothing listening.
    await driver.executeScript(`document.querySelectorAll('.sidebar-row')[${PORTS_ENTRY}].click()`);
    await located(driver, ".ports-row .ports-stop");
    await driver.executeScript("document.querySelector('.ports-row .ports-stop').click()");
    await waitFor(async () => /exited|stopped/.test(await engine.state("shop-web-1")), "the engine to stop shop-web-1");
    await waitFor(
      async () => driver.executeScript("return document.querySelector('.ports-row') === null && document.querySelector('.ports-empty') !== null"),
      "the ports page to show nothing listening",
    );
  } finally {
    await stack.stop();
  }
});
