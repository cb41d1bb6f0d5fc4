// The terminal's output in the real program, over the stand-in supervisor in front of a real Podman
// engine: every byte value a shell writes reaches the page unchanged and in order, characters whose
// bytes come in separate reads are drawn whole, and a paste of several MiB reaches the shell whole.
//   node --test tests/e2e/terminal_bytes.test.mjs   (PEMROW_APP, PEMROW_BIN, PEMROW_WEB,
//   PEMROW_ARTEFACTS; inside xvfb-run and dbus-run-session)
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { createRequire } from "node:module";
import { join } from "node:path";
import { test } from "node:test";

import { engineRequest, picture, startStack, waitFor } from "./stack.mjs";

const require = createRequire(join(process.env.PEMROW_WEB, "package.json"));
const { Key } = require("selenium-webdriver");

// Opens the Terminal tab of the container `loose` and waits for its shell's prompt, the keyboard in
// the terminal.
async function openTerminal(driver) {
  await driver.executeScript("[...document.querySelectorAll('.row')].find((r) => r.querySelector('.row-title').textContent === 'loose').click()");
  await waitFor(
    async () => (await driver.executeScript("return document.querySelector('.inspector-title')?.textContent")) === "loose",
    "the inspector of loose",
  );
  await driver.executeScript("document.querySelectorAll('.inspector-tabs .segment')[3].click()");
  await waitFor(
    async () => (await driver.executeScript("return document.querySelector('.terminal-state')?.textContent")) === "Connected",
    "the shell connected",
  );
  await waitFor(async () => driver.executeScript("return document.querySelector('.xterm-rows')?.textContent.includes('#')"), "the prompt");
  await driver.executeScript("document.querySelector('.xterm-helper-textarea').focus()");
  await waitFor(
    async () => driver.executeScript("return document.activeElement?.classList.contains('xterm-helper-textarea')"),
    "the terminal focused",
  );
}

// The same command's exec read straight off the supervisor's docker pipe with nothing done with the
// bytes: how fast the engine and the supervisor deliver them (the source's own limit), in ms.
async function execAlone(stack, command) {
  const run = join(stack.box.dir, "run");
  const pipe = join(run, readdirSync(run).find((name) => name.endsWith("-docker")));
  const created = await engineRequest(pipe, "POST", "/containers/loose/exec",
    { AttachStdout: true, AttachStderr: true, AttachStdin: false, Tty: true, Cmd: ["sh", "-c", command] });
  const body = JSON.stringify({ Detach: false, Tty: true });
  return new Promise((resolve, reject) => {
    const start = performance.now();
    const req = request({ socketPath: pipe, path: `/exec/${created.body.Id}/start`, method: "POST",
      headers: { host: "docker", "content-type": "application/json", "content-length": Buffer.byteLength(body), connection: "Upgrade", upgrade: "tcp" } });
    req.on("upgrade", (res, socket, head) => {
      socket.on("data", () => {});
      socket.on("end", () => resolve(performance.now() - start));
      socket.on("error", reject);
    });
    req.on("response", (res) => { res.resume(); res.on("end", () => resolve(performance.now() - start)); });
    req.on("error", reject);
    req.end(body);
  });
}

const screenHas = (driver, text) => driver.executeScript("return document.querySelector('.xterm-rows')?.textContent.includes(arguments[0])", text);

test("every byte value reaches the terminal unchanged and in order; characters split across reads are drawn whole", async () => {
  const stack = await startStack();
  const { driver } = stack;
  try {
    // What the page's terminal receives, seen where it arrives: each pull's messages, as they are
    // handed to the widget.
    await driver.executeScript(`
      window.__terminalBytes = [];
      const pull = window.fetch;
      window.fetch = async (...args) => {
        const response = await pull(...args);
        if (String(args[0]).startsWith("/ipc-bytes/") && response.status === 200) {
          const body = new Uint8Array(await response.clone().arrayBuffer());
          const view = new DataView(body.buffer);
          for (let at = 0; at + 4 <= body.length; ) {
            const length = view.getUint32(at, true);
            window.__terminalBytes.push(...body.subarray(at + 4, at + 4 + length));
            at += 4 + length;
          }
        }
        return response;
      };`);
    await openTerminal(driver);
    // Output as written (no newline translation), between markers that the typed line's echo does
    // not hold; then "€" and "😀" with a pause inside each, so their bytes come in separate reads.
    await driver.actions().sendKeys(String.raw`stty -opost; printf 'BE''GIN'; i=0; while [ $i -lt 256 ]; do printf "\\$(printf %o $i)"; i=$((i+1)); done; printf 'EN''D'; stty opost; printf '\r\nX\342\202'; sleep 1; printf '\254Y\360\237'; sleep 1; printf '\230\200Z\n'` + "\n").perform();
    await waitFor(async () => screenHas(driver, "X€Y😀Z"), "the split characters drawn whole");
    const bytes = Buffer.from(await driver.executeScript("return window.__terminalBytes"));
    const begin = bytes.indexOf("BEGIN");
    assert.ok(begin >= 0, "the start marker");
    const every = bytes.subarray(begin + 5, begin + 5 + 256);
    assert.deepEqual([...every], Array.from({ length: 256 }, (_, i) => i));
    assert.equal(bytes.subarray(begin + 5 + 256, begin + 5 + 256 + 3).toString(), "END");
    await picture(driver, "e2e-terminal-bytes.png");
  } finally {
    await stack.stop();
  }
});

test("a paste of 5 MiB from the clipboard reaches the shell whole and in order", async () => {
  const stack = await startStack();
  const { driver } = stack;
  try {
    await openTerminal(driver);
    // Every position of the text differs from the others, so a lost or reordered piece changes its digest.
    let text = "";
    for (let i = 0; text.length < 5 << 20; i++) text += `${String(i).padStart(7, "0")} `;
    text = text.slice(0, 5 << 20);
    const digest = createHash("md5").update(text).digest("hex");
    // On the clipboard as the terminal's copy puts it there.
    await driver.executeScript(
      "return window.webkit.messageHandlers.pemrow.postMessage(JSON.stringify({ kind: 'invoke', cmd: 'terminal_copy', args: { text: arguments[0] } }))",
      text,
    );
    // Raw and without echo: no line limit and no 5 MiB drawn back; the marker says the shell is ready.
    await driver.actions().sendKeys(String.raw`stty raw -echo; printf 'RE''ADY'; head -c ${5 << 20} > /tmp/paste; stty sane; printf 'SIZE %s\n' "$(wc -c < /tmp/paste)"; md5sum /tmp/paste` + "\n").perform();
    await waitFor(async () => screenHas(driver, "READY"), "the shell ready for the paste");
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys("v").keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    const screen = () => driver.executeScript("return document.querySelector('.xterm-rows')?.textContent ?? ''");
    await waitFor(async () => /SIZE \d+[^]*[0-9a-f]{32} +\/tmp\/paste/.test(await screen()), "the pasted bytes counted").catch(async (e) => {
      const shown = await driver.executeScript("return document.querySelector('.terminal-pane')?.textContent");
      assert.fail(`${e.message}; the tab showed ${shown}`);
    });
    assert.ok(await screenHas(driver, `SIZE ${5 << 20}`), "the shell's count of the pasted bytes");
    assert.ok(await screenHas(driver, digest), "the pasted bytes' digest");
  } finally {
    await stack.stop();
  }
});

// Benchmark, not a test: run only when PEMROW_BENCH_OUT names a file (bench/terminal/page_output.sh).
// A container writes 64 MiB of text to its terminal; the time from the Enter that starts it to the
// line after it drawn on screen, beside the same bytes (line feeds made CR LF, as the terminal
// sends them) written in 64 KiB pieces straight into the same terminal library, at the same size,
// in the same page, until its write callback for the last piece. Three rounds of each, alternating.
test("terminal output throughput", { skip: !process.env.PEMROW_BENCH_OUT }, async () => {
  const stack = await startStack();
  const { driver } = stack;
  const size = 64 << 20;
  const line = "the quick brown fox jumps over the lazy dog 0123456789";
  const library = readFileSync(require.resolve("@xterm/xterm/lib/xterm.js"), "utf8");
  try {
    await driver.manage().setTimeouts({ script: 600000 });
    await openTerminal(driver);
    await driver.executeScript(`
      document.addEventListener("keydown", (e) => { if (e.key === "Enter") window.__enterAt = performance.now(); }, true);
      ${library}
      ;window.__floorTerminal = globalThis.Terminal;`);
    const rounds = [];
    for (let round = 0; round < 3; round++) {
      const marker = `done-${round}-${round * 7 + 6}`;
      await driver.executeScript(`
        window.__drawnAt = null;
        const rows = document.querySelector(".xterm-rows");
        const seen = new MutationObserver(() => {
          if (rows.textContent.includes(arguments[0])) { window.__drawnAt = performance.now(); seen.disconnect(); }
        });
        seen.observe(rows, { subtree: true, childList: true, characterData: true });`, marker);
      await driver.actions().sendKeys(`yes '${line}' | head -c ${size}; echo done-${round}-$((${round}*7+6))`, Key.ENTER).perform();
      const programMs = await waitFor(
        async () => driver.executeScript("return window.__drawnAt && window.__drawnAt - window.__enterAt"),
        "the program's round", 600000,
      );
      const floorMs = await driver.executeAsyncScript(`
        const [text, size, done] = arguments;
        const screen = document.querySelector(".terminal-screen");
        const box = screen.getBoundingClientRect();
        const host = document.createElement("div");
        host.style.cssText = "position:fixed;z-index:10;left:" + box.left + "px;top:" + box.top + "px;width:" + box.width + "px;height:" + box.height + "px";
        document.body.append(host);
        const rows = document.querySelectorAll(".xterm-rows > div").length;
        const font = getComputedStyle(document.documentElement).getPropertyValue("--font-mono").trim() || "monospace";
        const term = new window.__floorTerminal({ rows, cols: 100, fontFamily: font, fontSize: 12, scrollback: 10000 });
        term.open(host);
        let all = "";
        while (all.length < size) all += text + "\\n";
        const bytes = new TextEncoder().encode(all.slice(0, size).replaceAll("\\n", "\\r\\n"));
        // Kept below the library's own limit of unparsed data, past which it drops what it is given.
        let pending = 0;
        let drained = null;
        const start = performance.now();
        (async () => {
          for (let at = 0; at < bytes.length; at += 65536) {
            const piece = bytes.subarray(at, at + 65536);
            pending += piece.length;
            const last = at + 65536 >= bytes.length;
            term.write(piece, () => {
              pending -= piece.length;
              if (pending <= (1 << 20) && drained) { drained(); drained = null; }
              if (last) { const ms = performance.now() - start; term.dispose(); host.remove(); done(ms); }
            });
            if (pending > (4 << 20)) await new Promise((resolve) => (drained = resolve));
          }
        })();`, line, size);
      const execMs = await execAlone(stack, `yes '${line}' | head -c ${size}`);
      rounds.push({ programMs: Math.round(programMs), floorMs: Math.round(floorMs), execMs: Math.round(execMs) });
      await waitFor(async () => screenHas(driver, marker), "the round's end on screen");
    }
    const mb = size / 1e6;
    const figures = rounds.map(({ programMs, floorMs, execMs }) => ({
      programMs, floorMs, execMs,
      programMBps: +(mb / (programMs / 1000)).toFixed(1), floorMBps: +(mb / (floorMs / 1000)).toFixed(1),
      execMBps: +(mb / (execMs / 1000)).toFixed(1), ratio: +(floorMs / programMs).toFixed(2),
    }));
    writeFileSync(process.env.PEMROW_BENCH_OUT, JSON.stringify(figures) + "\n");
  } finally {
    await stack.stop();
  }
});
