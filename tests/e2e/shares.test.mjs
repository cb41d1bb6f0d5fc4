// Mirrored folders in the real program, over the stand-in supervisor in front of a real Podman
// engine: a container made with a bind of a host folder gets the folder mirrored; the inspector's
// mounts card says so, the troubleshooting page's shares card lists the folder, and a file that
// the host and the container both changed gives a conflict copy that the card's list names.
//   node --test tests/e2e/shares.test.mjs   (PEMROW_APP, PEMROW_BIN, PEMROW_WEB; inside xvfb-run and
//   dbus-run-session; PEMROW_ARTEFACTS keeps the screenshot)
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { engineRequest as docker, picture, processWith, startStack, waitFor } from "./stack.mjs";

// The process of the sync agent serving `copy`, found by its arguments.
const agentServing = (copy) => processWith((args) => args[0].endsWith("/pemrow-sync") && args[1] === "serve" && args[2] === copy);

const isStopped = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.lastIndexOf(")") + 2)[0] === "T";
};

test("a mirrored bind shows on the inspector and the troubleshooting page's shares card, and a conflict copy in its list", async () => {
  const stack = await startStack();
  const { driver, engine, box, root } = stack;
  let held = null;
  try {
    // The docker pipe is served once the program has started the machine.
    const run = join(box.dir, "run");
    const pipe = await waitFor(() => readdirSync(run).find((name) => name.endsWith("-docker")), "the docker pipe");
    const socket = join(run, pipe);
    await waitFor(async () => (await docker(socket, "GET", "/_ping").catch(() => ({}))).status === 200, "the engine behind the pipe");

    const folder = join(box.dir, "project");
    mkdirSync(folder);
    writeFileSync(join(folder, "shared.txt"), "base\n");
    const created = await docker(socket, "POST", "/containers/create?name=mirrored", {
      Image: "localhost/busybox:test",
      Cmd: ["sh", "-c", "trap 'exit 0' TERM; while true; do sleep 1 & wait; done"],
      HostConfig: { Binds: [`${folder}:/app`] },
    });
    assert.equal(created.status, 201, JSON.stringify(created.body));
    assert.equal((await docker(socket, "POST", "/containers/mirrored/start")).status, 204);

    // The inspector's mounts card marks the bind as mirrored.
    await waitFor(
      async () => driver.executeScript(`
        const row = [...document.querySelectorAll('.row')].find((r) => r.querySelector('.row-title').textContent === 'mirrored');
        row?.click();
        return document.querySelector('.inspector-title')?.textContent === 'mirrored';`),
      "the inspector of mirrored");
    const badge = () => driver.executeScript("return document.querySelector('.mount-sync')?.textContent ?? null");
    await waitFor(async () => (await badge()) === "Mirrored for hot reload", "the mounts card's sync line")
      .catch(async (e) => assert.fail(`${e.message}; it showed ${await badge()}`));
    await picture(driver, "e2e-shares-inspector.png");

    // Both sides change the file before either change reaches the other: the agent is held while
    // the host writes its version and the container its own, then let go.
    const shares = (await docker(socket, "GET", "/pemrow/shares")).body;
    assert.equal(shares.length, 1, JSON.stringify(shares));
    const copy = join(root, "shares", shares[0].Sync?.Id ?? shares[0].Id, "copy");
    held = await waitFor(() => agentServing(copy), "the sync agent of the folder");
    process.kill(held, "SIGSTOP");
    await waitFor(() => isStopped(held), "the agent to stop");
    writeFileSync(join(folder, "shared.txt"), "host version\n");
    assert.equal(await engine.command("write mirrored /app/shared.txt container version"), "ok");
    process.kill(held, "SIGCONT");
    held = null;

    // The troubleshooting page: the folder's row, with the conflict badge that opens the list.
    await driver.executeScript("window.location.href = '/troubleshooting.html'");
    const card = () =>
      driver.executeScript(`
        const rows = [...document.querySelectorAll('.shares-card .share-row')];
        return rows.map((r) => ({ path: r.querySelector('.share-path').textContent, conflicts: r.querySelector('.share-badge-button') !== null }));`);
    let rows = null;
    await waitFor(async () => {
      rows = await card();
      return rows.length === 1 && rows[0].path === folder && rows[0].conflicts;
    }, "the folder's row with its conflict badge").catch((e) => assert.fail(`${e.message}; the card showed ${JSON.stringify(rows)}`));
    await driver.executeScript("document.querySelector('.shares-card .share-badge-button').click()");
    const names = () =>
      driver.executeScript("return [...document.querySelectorAll('.share-conflict-name')].map((e) => e.textContent)");
    const listed = await waitFor(async () => {
      const n = await names();
      return n.length > 0 ? n : null;
    }, "the conflict list");
    assert.ok(listed.every((name) => /^shared\.pemrow-conflict-.*\.txt$/.test(name)), JSON.stringify(listed));
    // The host kept its version; the container's lies beside it under the listed name.
    assert.equal(readFileSync(join(folder, "shared.txt"), "utf8"), "host version\n");
    assert.ok(listed.some((name) => readFileSync(join(folder, name), "utf8") === "container version\n"), JSON.stringify(listed));
  } finally {
    if (held) process.kill(held, "SIGCONT");
    await stack.stop();
  }
});
