// Opens one page of the build in Debian's Chromium under the program's content security policy,
// with a double of the host bridge: commands are answered from `replies` (a map, or a function of
// name and args), everything the page sends is recorded, and the test pushes events with `emit`.
// `requested` lists the paths the page fetched, in order.
import { readFileSync } from "node:fs";
import { extname, join } from "node:path";
import { chromium } from "playwright-core";

const origin = "http://pemrow.test";
const policy =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  "font-src 'self' data:; connect-src 'self' ipc: " + origin;
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".ttf": "font/ttf" };

const clockStart = Date.parse("2026-01-15T09:00:00Z");

export async function launch() {
  return chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: ["--no-sandbox"] });
}

export async function openPage(browser, page, { replies = {}, bridge = true, viewport, colorScheme = "light", clock = false, deviceScaleFactor = 1 } = {}) {
  const context = await browser.newContext({ viewport: viewport ?? { width: 1180, height: 760 }, colorScheme, deviceScaleFactor });
  // Waits end on a condition; the deadline only ends a hung run, so it is far beyond what a loaded
  // machine needs to draw a page.
  context.setDefaultTimeout(180_000);
  const tab = await context.newPage();
  const problems = [];
  const requested = [];
  tab.on("request", (request) => requested.push(new URL(request.url()).pathname));
  tab.on("console", (m) => {
    if (m.type() === "error") problems.push(m.text());
  });
  tab.on("pageerror", (e) => problems.push(String(e)));
  const base = process.env.PEMROW_PAGES_URL;
  if (!base) {
    const dist = process.env.PEMROW_DIST;
    await context.route(`${origin}/**`, (route) => {
      const path = new URL(route.request().url()).pathname;
      try {
        const body = readFileSync(join(dist, path));
        route.fulfill({ status: 200, body, headers: { "content-type": types[extname(path)], "content-security-policy": policy } });
      } catch {
        route.fulfill({ status: 404, body: "not found" });
      }
    });
  }
  await tab.exposeFunction("__reply", async (name, args) => {
    const answer = await (typeof replies === "function" ? replies(name, args) : replies[name]);
    if (answer && typeof answer === "object" && "__error" in answer) return { err: answer.__error };
    return answer === undefined ? { err: `command ${name} not found` } : { ok: answer };
  });
  if (bridge) {
    await tab.addInitScript(() => {
      window.__sent = [];
      // The commands whose replies reached the page, in the order they did: by the time a check in
      // a later task of the page sees a name here, the page has done all that its reply leads to
      // without waiting on anything else.
      window.__answered = [];
      window.webkit = {
        messageHandlers: {
          pemrow: {
            async postMessage(text) {
              const message = JSON.parse(text);
              window.__sent.push(message);
              if (message.kind !== "invoke") return JSON.stringify({ ok: null });
              const reply = await window.__reply(message.cmd, message.args);
              window.__answered.push(message.cmd);
              return JSON.stringify(reply);
            },
          },
        },
      };
    });
  }
  // A fake clock stands still from the page's first script on and moves only by the test's runFor.
  // It is paused at a fixed moment before the page exists, so no wall time can pass between reading
  // "now" and pausing; the page's own start-up timers then get one second, as a load would.
  const push = await byteChannels(context);
  if (clock) await tab.clock.pauseAt(clockStart);
  await tab.goto(`${base ?? origin}/${page}`);
  if (clock) await tab.clock.runFor(1000);
  const sent = () => tab.evaluate(() => window.__sent);
  const commands = async (name) => (await sent()).filter((m) => m.kind === "invoke" && (!name || m.cmd === name));
  const emit = (name, payload) => tab.evaluate(([n, p]) => window.__PEMROW_IPC__.event(n, p), [name, payload]);
  return { tab, context, problems, requested, sent, commands, emit, push };
}

// The native side of the page's byte channels (a terminal's output): `push(channel, bytes)` queues
// one message, which the page's next pull of that channel receives behind its length, as the native
// side answers. Pulls wait until something is queued.
async function byteChannels(context) {
  const queues = new Map();
  const queue = (id) => {
    if (!queues.has(id)) queues.set(id, { frames: [], waiting: null });
    return queues.get(id);
  };
  const answer = (q) => {
    const route = q.waiting;
    q.waiting = null;
    const body = Buffer.concat(q.frames.splice(0));
    route.fulfill({ status: 200, body, headers: { "content-type": "application/octet-stream" } }).catch(() => {});
  };
  await context.route("**/ipc-bytes/**", (route) => {
    const q = queue(Number(new URL(route.request().url()).pathname.split("/").pop()));
    q.waiting = route;
    if (q.frames.length) answer(q);
  });
  return (channel, bytes) => {
    const q = queue(channel.__bytes__);
    // The length is the body's in bytes: a text's length counts its characters.
    const body = Buffer.from(bytes);
    const head = Buffer.alloc(4);
    head.writeUInt32LE(body.length);
    q.frames.push(head, body);
    if (q.waiting) answer(q);
  };
}

// Drags a pane divider sideways by dx pixels, as a user's mouse does, a few steps at a time.
export async function dragDivider(tab, selector, dx) {
  const box = await tab.locator(selector).boundingBox();
  await tab.mouse.move(box.x + 3, box.y + 200);
  await tab.mouse.down();
  await tab.mouse.move(box.x + 3 + dx, box.y + 200, { steps: 4 });
  await tab.mouse.up();
}
