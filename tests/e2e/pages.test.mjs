// The main window, its inspector and the tray panel's page in the real program, over the stand-in
// supervisor in front of a real Podman engine, driven through WebKitWebDriver under Xvfb.
//   node --test tests/e2e/pages.test.mjs   (PEMROW_APP, PEMROW_BIN, PEMROW_WEB; inside xvfb-run and
//   dbus-run-session; PEMROW_ARTEFACTS keeps the screenshots)
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { artefacts, located, picture, startStack, waitFor } from "./stack.mjs";

test("the list shows the engine's containers by project; the inspector and Stop work; the panel lists the running ones", async () => {
  const stack = await startStack();
  const { driver, engine } = stack;
  try {
    // The list: the Compose project as a card with its two services, the loose container apart.
    const keys = async () => driver.executeScript("return [...document.querySelectorAll('.list-item')].map((e) => e.dataset.key)");
    await waitFor(async () => (await keys()).filter((k) => k.startsWith("shop:")).length === 2, "the shop project's rows");
    const drawn = await keys();
    assert.equal(drawn[0], "group:shop");
    assert.ok(drawn.indexOf("other") > drawn.indexOf("group:shop"));
    assert.equal(drawn.filter((k) => k.startsWith("other:")).length, 1);
    const titles = await driver.executeScript("return [...document.querySelectorAll('.row .row-title')].map((e) => e.textContent)");
    assert.deepEqual(titles, ["db", "web", "loose"]);
    // Each running row says for how long it has run, as the supervisor's list tells it.
    const statuses = await driver.executeScript("return [...document.querySelectorAll('.row .row-status-line')].map((e) => e.textContent)");
    for (const status of statuses) assert.match(status, /^Up (<1m|\d)/);

    // A click fills the inspector.
    await driver.executeScript("[...document.querySelectorAll('.row')].find((r) => r.querySelector('.row-title').textContent === 'web').click()");
    await located(driver, ".inspector .inspector-title");
    await waitFor(
      async () => (await driver.executeScript("return document.querySelector('.inspector-title')?.textContent")) === "web",
      "the inspector of web",
    );
    // Counted in the page: the cards are drawn anew as the list refreshes, and a handle taken to one
    // may be stale by the time it is asked about.
    await waitFor(async () => (await driver.executeScript("return document.querySelectorAll('.overview .card').length")) >= 5, "the overview cards");
    await located(driver, ".row.selected");
    writeFileSync(join(artefacts, "e2e-main.png"), await driver.takeScreenshot(), "base64");

    // At the smallest size the main window allows, the inspector's buttons and tabs stay inside it.
    await driver.manage().window().setRect({ width: 880, height: 560 });
    await waitFor(async () => (await driver.executeScript("return window.innerWidth")) === 880, "the window at its smallest");
    const outside = await driver.executeScript(`
      return [...document.querySelectorAll('.inspector-buttons .btn, .inspector-tabs .segment')]
        .filter((e) => { const r = e.getBoundingClientRect(); return r.width === 0 || r.left < 0 || r.right > innerWidth || r.bottom > innerHeight; })
        .map((e) => e.textContent);`);
    assert.deepEqual(outside, []);
    assert.equal(await driver.executeScript("return document.querySelectorAll('.inspector-buttons .btn, .inspector-tabs .segment').length"), 8);
    writeFileSync(join(artefacts, "e2e-main-smallest.png"), await driver.takeScreenshot(), "base64");
    await driver.manage().window().setRect({ width: 1280, height: 800 });
    await waitFor(async () => (await driver.executeScript("return window.innerWidth")) === 1280, "the window at 1280");

    // Stop stops the real container, and its row follows.
    await driver.executeScript("document.querySelector('.inspector-power').click()");
    await waitFor(async () => /exited|stopped/.test(await engine.state("shop-web-1")), "the engine to stop shop-web-1");
    await waitFor(
      async () => driver.executeScript("const r = document.querySelector('.list-item[data-key^=\"shop:\"] .row.selected .state-dot'); return r && r.style.background.includes('stopped')"),
      "the row to show the stopped container",
    );
    // The shell ignores the stop signal and is killed: the row says when, and with which code.
    const stoppedRow = ".list-item[data-key^=\"shop:\"] .row.selected";
    await waitFor(
      async () => /^Exited .+ ago$/.test(await driver.executeScript(`return document.querySelector('${stoppedRow} .row-status-line')?.textContent ?? ''`)),
      "the stopped row's exit time",
    );
    const capsules = await driver.executeScript(`return [...document.querySelectorAll('${stoppedRow} .capsule-badge')].map((e) => e.textContent)`);
    assert.ok(capsules.includes("137"), JSON.stringify(capsules));
    writeFileSync(join(artefacts, "e2e-main-stopped.png"), await driver.takeScreenshot(), "base64");

    // The tray panel's page lists the containers that still run.
    await driver.executeScript("window.location.href = '/panel.html'");
    await located(driver, ".panel-row");
    const panelTitles = await driver.executeScript("return [...document.querySelectorAll('.panel-row-title')].map((e) => e.textContent)");
    assert.deepEqual(panelTitles.sort(), ["db", "loose"]);
    writeFileSync(join(artefacts, "e2e-panel.png"), await driver.takeScreenshot(), "base64");
  } finally {
    await stack.stop();
  }
});

test("the Logs tab follows a container's lines as they come; the Terminal tab connects a shell that runs what is typed into it", async () => {
  const stack = await startStack();
  const { driver, engine } = stack;
  try {
    assert.equal(await engine.command("printer"), "ok");
    await waitFor(
      async () => driver.executeScript("return [...document.querySelectorAll('.row .row-title')].some((e) => e.textContent === 'printer')"),
      "the printer's row",
    );
    await driver.executeScript("[...document.querySelectorAll('.row')].find((r) => r.querySelector('.row-title').textContent === 'printer').click()");
    await waitFor(
      async () => (await driver.executeScript("return document.querySelector('.inspector-title')?.textContent")) === "printer",
      "the inspector of printer",
    );
    await driver.executeScript("document.querySelectorAll('.inspector-tabs .segment')[1].click()");
    const lines = () => driver.executeScript("return [...document.querySelectorAll('.log-row .log-text')].map((e) => e.textContent)");
    await waitFor(async () => (await lines()).some((l) => l.startsWith("line ")), "the first lines");
    const newest = async () => Math.max(...(await lines()).filter((l) => l.startsWith("line ")).map((l) => Number(l.slice(5))));
    const seen = await newest();
    await waitFor(async () => (await newest()) >= seen + 5, "lines as they come");
    await waitFor(async () => driver.executeScript("return document.querySelectorAll('.log-rule.err').length > 0"), "stderr lines marked");
    writeFileSync(join(artefacts, "e2e-logs.png"), await driver.takeScreenshot(), "base64");

    await driver.executeScript("document.querySelectorAll('.inspector-tabs .segment')[3].click()");
    await waitFor(
      async () => (await driver.executeScript("return document.querySelector('.terminal-state')?.textContent")) === "Connected",
      "the shell connected",
    );
    // The shell's prompt arrives through the exec connection and the output channel.
    await waitFor(
      async () => driver.executeScript("return document.querySelector('.xterm-rows')?.textContent.includes('#')"),
      "the shell's prompt",
    );
    // Keys typed into the focused terminal reach the container's shell; only the shell can have
    // worked out the answer that comes back.
    await driver.executeScript("document.querySelector('.xterm-helper-textarea').focus()");
    await waitFor(
      async () => driver.executeScript("return document.activeElement?.classList.contains('xterm-helper-textarea')"),
      "the terminal focused",
    );
    await driver.actions().sendKeys("echo answer-$((6*7))\n").perform();
    await waitFor(
      async () => driver.executeScript("return document.querySelector('.xterm-rows')?.textContent.includes('answer-42')"),
      "the command's output",
    );
    writeFileSync(join(artefacts, "e2e-terminal.png"), await driver.takeScreenshot(), "base64");
  } finally {
    await stack.stop();
  }
});

test("with eight containers holding live shells, a ninth one's Terminal tab shows the limit once and keeps it", async () => {
  const stack = await startStack();
  const { driver, engine } = stack;
  try {
    const idle = ["idle-1", "idle-2", "idle-3", "idle-4", "idle-5", "idle-6"];
    for (const name of idle) assert.equal(await engine.command(`idle ${name}`), "ok");
    const rowTitles = () => driver.executeScript("return [...document.querySelectorAll('.row .row-title')].map((e) => e.textContent)");
    await waitFor(async () => {
      const titles = await rowTitles();
      return idle.every((name) => titles.includes(name));
    }, "the idle containers' rows");
    const inspect = async (title) => {
      await driver.executeScript("[...document.querySelectorAll('.row')].find((r) => r.querySelector('.row-title').textContent === arguments[0]).click()", title);
      await waitFor(async () => (await driver.executeScript("return document.querySelector('.inspector-title')?.textContent")) === title, `the inspector of ${title}`);
      await driver.executeScript("document.querySelectorAll('.inspector-tabs .segment')[3].click()");
    };
    // Eight shells, each opened from its container's Terminal tab; the tab is left for the overview
    // before the next container, so the next tab's status bar is its own.
    const shells = [["db", "shop-db-1"], ["web", "shop-web-1"], ["loose", "loose"], ...idle.slice(0, 5).map((n) => [n, n])];
    for (const [title, name] of shells) {
      await inspect(title);
      await waitFor(
        async () => (await driver.executeScript("return document.querySelector('.terminal-state')?.textContent")) === "Connected",
        `the shell of ${title} connected`,
      );
      assert.match(await engine.command(`execs ${name}`), /^[1-9]\d*$/);
      await driver.executeScript("document.querySelectorAll('.inspector-tabs .segment')[0].click()");
    }

    // The ninth: every command the page sends is counted, and every change to the tab is seen.
    await driver.executeScript(`
      const handler = window.webkit.messageHandlers.pemrow;
      const post = handler.postMessage.bind(handler);
      window.__terminalCommands = [];
      handler.postMessage = (text) => {
        const { cmd } = JSON.parse(text);
        if (cmd?.startsWith("terminal_")) window.__terminalCommands.push(cmd);
        return post(text);
      };`);
    await inspect("idle-6");
    const limitShown = "return document.querySelector('.inspector-tab .empty-state')?.textContent.includes('Too many shells are open') ?? false";
    await waitFor(async () => driver.executeScript(limitShown), "the limit message");
    // From here on, whether the message ever leaves, and how many updates the program sends.
    await driver.executeScript(`
      window.__limitLeft = false;
      new MutationObserver(() => {
        if (!document.querySelector('.inspector-tab .empty-state')?.textContent.includes('Too many shells are open')) window.__limitLeft = true;
      }).observe(document.querySelector('.inspector-tab'), { subtree: true, childList: true, characterData: true });
      const receiver = window.__PEMROW_IPC__;
      const event = receiver.event.bind(receiver);
      window.__updates = 0;
      receiver.event = (name, payload) => { window.__updates++; event(name, payload); };`);
    const message = await driver.executeScript("return document.querySelector('.inspector-tab .empty-state').textContent");
    for (const [, name] of shells) assert.ok(message.includes(name), `${name} in "${message}"`);
    const terminalCommands = () => driver.executeScript("return window.__terminalCommands");
    assert.deepEqual(await terminalCommands(), ["terminal_show", "terminal_open"]);
    // The refused look-up's own replies came long before the program's next updates of the list;
    // a tab that looked again would have done so by then.
    await waitFor(async () => (await driver.executeScript("return window.__updates")) >= 3, "three updates from the program");
    await picture(driver, "e2e-terminal-limit.png");
    assert.equal(await engine.command("execs idle-6"), "0");
    assert.deepEqual(await terminalCommands(), ["terminal_show", "terminal_open"]);
    assert.equal(await driver.executeScript("return window.__limitLeft"), false);

    // Try Again asks once more, and is refused once more.
    await driver.executeScript("[...document.querySelectorAll('.inspector-tab .empty-state .btn')].find((b) => b.textContent === 'Try Again').click()");
    await waitFor(async () => (await terminalCommands()).length === 4, "the second attempt");
    await waitFor(async () => driver.executeScript(limitShown), "the limit message again");
    assert.deepEqual(await terminalCommands(), ["terminal_show", "terminal_open", "terminal_show", "terminal_open"]);
    assert.equal(await engine.command("execs idle-6"), "0");
  } finally {
    await stack.stop();
  }
});

test("the window follows a dark desktop theme", async () => {
  const stack = await startStack({ env: { GTK_THEME: "Adwaita:dark" } });
  const { driver } = stack;
  try {
    assert.equal(await driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
    await driver.executeScript("[...document.querySelectorAll('.row')].find((r) => r.querySelector('.row-title').textContent === 'web').click()");
    // Counted in the page: the cards are drawn anew as the list refreshes, and a handle taken to one
    // may be stale by the time it is asked about.
    await waitFor(async () => (await driver.executeScript("return document.querySelectorAll('.overview .card').length")) >= 5, "the overview cards");
    const canvas = await driver.executeScript("return getComputedStyle(document.querySelector('.shell-list')).backgroundColor");
    assert.equal(canvas, "rgb(20, 23, 27)");
    writeFileSync(join(artefacts, "e2e-main-dark.png"), await driver.takeScreenshot(), "base64");
  } finally {
    await stack.stop();
  }
});

// Benchmark, not a test: run only when PEMROW_BENCH_OUT names a file (bench/pages/run.sh). The time
// from asking the engine to pause or unpause a container to that row's dot changing on screen,
// through the real supervisor, hub and bridge, beside its peer from the same run: the engine's own
// pause command, which ends once the engine has done it (the difference is the program's part).
test("event to row latency", { skip: !process.env.PEMROW_BENCH_OUT }, async () => {
  const stack = await startStack();
  const { driver, engine } = stack;
  try {
    await driver.executeScript(`
      window.__changes = [];
      new MutationObserver(() => {
        const dot = document.querySelector('.list-item[data-key^="other:"] .state-dot');
        const role = dot && dot.style.background;
        if (role !== window.__role) { window.__role = role; window.__changes.push([role, performance.timeOrigin + performance.now()]); }
      }).observe(document.querySelector('.list-scroller'), { subtree: true, attributes: true, childList: true });`);
    const latencies = [];
    const commands = [];
    for (let i = 0; i < 20; i++) {
      const verb = i % 2 === 0 ? "pause" : "unpause";
      const want = verb === "pause" ? "paused" : "running";
      const before = Date.now();
      assert.equal(await engine.command(`${verb} loose`), "ok");
      const done = Date.now();
      commands.push(done - before);
      const seen = await waitFor(async () => {
        const changes = await driver.executeScript("return window.__changes");
        return changes.find(([role, at]) => role.includes(want) && at >= before)?.[1];
      }, `the row to show ${want}`);
      latencies.push(seen - before);
    }
    const q = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(p * xs.length))];
    const figures = {
      commandToRowMs: { n: latencies.length, p50: q(latencies, 0.5), p95: q(latencies, 0.95), max: Math.max(...latencies) },
      enginePauseCommandMs: { n: commands.length, p50: q(commands, 0.5), p95: q(commands, 0.95), max: Math.max(...commands) },
    };
    writeFileSync(process.env.PEMROW_BENCH_OUT, JSON.stringify(figures) + "\n");
  } finally {
    await stack.stop();
  }
});
