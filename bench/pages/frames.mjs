// Frame times of the main window's container list in Debian's Chromium with the bridge double:
// 1,000 rows scrolled frame by frame, and 1,000 rows while list events arrive 20 per second. The
// peer, measured in the same run, is the same 1,000 rows drawn as plain elements without the
// virtual list (every row exists), scrolled the same way.
//   node bench/pages/frames.mjs <dist folder>
import { resolve } from "node:path";
import { launch, openPage } from "../../app-windows/web/tests/pages/page_double.mjs";
import { fixture, manyRows } from "../../app-windows/web/tests/pages/fixtures.mjs";

process.env.PEMROW_DIST ??= resolve(process.argv[2] ?? "build/app-windows/web/dist");
process.env.PEMROW_FIXTURES ??= resolve(process.env.PEMROW_DIST, "../fixtures");
const FRAMES = 240;

const stats = (deltas) => {
  const s = [...deltas].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { n: s.length, p50: +q(0.5).toFixed(1), p95: +q(0.95).toFixed(1), max: +s[s.length - 1].toFixed(1) };
};

// Scrolls the element one step per frame and returns the frame intervals in ms.
const scrollFrames = (selector, frames) =>
  `new Promise((done) => {
    const el = document.querySelector(${JSON.stringify(selector)});
    const deltas = []; let last = performance.now(); let n = 0;
    const step = (t) => { deltas.push(t - last); last = t; el.scrollTop += 97; if (++n < ${frames}) requestAnimationFrame(step); else done(deltas.slice(2)); };
    requestAnimationFrame(step);
  })`;

const browser = await launch();
const snap = fixture("snapshot");
snap.containers = manyRows(1000);
snap.inspector = null;
const replies = { language: "en-US", theme_material: null, snapshot: snap, run_window_opened: null };

const { tab, emit } = await openPage(browser, "index.html", { replies });
await tab.locator(".row").first().waitFor();
const virtualScroll = stats(await tab.evaluate(scrollFrames(".list-scroller", FRAMES)));
await tab.locator(".list-scroller").evaluate((e) => (e.scrollTop = 0));

// 20 list events a second for as many frames, each changing the cpu text of every row.
const during = tab.evaluate(`new Promise((done) => {
  const deltas = []; let last = performance.now(); let n = 0;
  const step = (t) => { deltas.push(t - last); last = t; if (++n < ${FRAMES}) requestAnimationFrame(step); else done(deltas.slice(2)); };
  requestAnimationFrame(step);
})`);
let tick = 0;
const timer = setInterval(() => {
  tick++;
  const vm = structuredClone(snap.containers);
  for (const row of vm.other) row.cpu = `CPU ${(tick % 97) / 10}%`;
  emit("containers", vm).catch(() => {});
}, 50);
const withEvents = stats(await during);
clearInterval(timer);

// Time the page spends applying one list event of 1,000 rows, layout included.
const updateMs = stats(await tab.evaluate((vm) => {
  const times = [];
  for (let i = 0; i < 60; i++) {
    for (const row of vm.other) row.cpu = `CPU ${i / 10}%`;
    const copy = structuredClone(vm);
    const t0 = performance.now();
    window.__PEMROW_IPC__.event("containers", copy);
    void document.querySelector(".list-scroller").offsetHeight;
    times.push(performance.now() - t0);
  }
  return times;
}, structuredClone(snap.containers)));

// Peer: every row as a plain element in one scroller, no virtual list.
const plain = await browser.newPage({ viewport: { width: 1180, height: 760 } });
await plain.setContent(`<div id="s" style="height:600px;overflow-y:auto;font:13px sans-serif">${snap.containers.other
  .map((r) => `<div style="height:52px;display:flex;align-items:center;gap:12px;border-top:1px solid #ddd"><span>●</span><div><div>${r.title}</div><div>${r.subtitle}</div></div><div>${r.status}</div><div>${r.cpu}</div></div>`)
  .join("")}</div>`);
const plainScroll = stats(await plain.evaluate(scrollFrames("#s", FRAMES)));
const plainUpdateMs = stats(await plain.evaluate(() => {
  const rows = [...document.querySelectorAll("#s > div")];
  const times = [];
  for (let i = 0; i < 60; i++) {
    const t0 = performance.now();
    rows.forEach((r) => (r.lastElementChild.textContent = `CPU ${i / 10}%`));
    void document.getElementById("s").offsetHeight;
    times.push(performance.now() - t0);
  }
  return times;
}));
const elements = { virtual: await tab.locator(".list-scroller *").count(), plain: await plain.locator("#s *").count() };
await browser.close();

console.log(JSON.stringify({ virtualScroll, withEvents, events: tick, updateMs, plainScroll, plainUpdateMs, elements }));
