// The containers list at the main window's default, middle and smallest sizes, with the inspector open
// and closed, in English, German (whose labels are among the longest) and Japanese: no label of the
// list is cut without a way to read it (a cell that shortens its text carries the full text as its
// tooltip), no row loses a column, and no control of the window (the inspector's buttons and tabs
// above all) is cut by the window or by a box that clips without scrolling.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { dragDivider, launch, openPage } from "./page_double.mjs";
import { fixture } from "./fixtures.mjs";

const out = join(process.env.PEMROW_ARTEFACTS ?? join(tmpdir(), "pemrow-page-screenshots"), "list-widths");
mkdirSync(out, { recursive: true });

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

// Texts of the list that do not fit their box: wider than it where the box hides the rest, or
// sticking out of an ancestor that clips. A text its own box shortens counts as readable when it
// or its cell has a tooltip; one pushed out of view does not.
function cutLabels() {
  const found = [];
  for (const el of document.querySelectorAll(".containers-page *")) {
    const texts = [...el.childNodes].filter((n) => n.nodeType === 3 && n.textContent.trim());
    if (!texts.length || el.offsetParent === null) continue;
    const own = texts.map((n) => n.textContent).join("").trim();
    const style = getComputedStyle(el);
    const slack = style.textOverflow === "ellipsis" ? 0 : 1;  // an ellipsis shows at any overflow
    if (el.scrollWidth > el.clientWidth + slack && style.overflowX !== "visible") {
      if (!el.closest("[title]")) found.push(`${el.className || el.tagName}: ${own}`);
      continue;
    }
    const range = document.createRange();
    range.setStartBefore(texts[0]);
    range.setEndAfter(texts[texts.length - 1]);
    const text = range.getBoundingClientRect();
    for (let box = el.parentElement; box && !box.classList.contains("containers-page"); box = box.parentElement) {
      const overflow = getComputedStyle(box).overflowX;
      if (overflow === "visible") continue;
      if (overflow === "auto" || overflow === "scroll") break;
      const outer = box.getBoundingClientRect();
      if (text.right > outer.right + 1 || text.left < outer.left - 1) found.push(`${own} (in ${box.className})`);
      break;
    }
  }
  return found;
}

// Controls the user cannot reach: a button, field, tab or link that is not wholly inside the window,
// or whose middle (where a click lands) a box that clips hides. A scroller brings what it holds into
// view, so from a scroller up it is the scroller's own box that must be reachable, in the axis it
// scrolls.
function cutControls() {
  const found = [];
  const scrolls = (overflow) => overflow === "auto" || overflow === "scroll";
  const outside = ([lo, hi], a, b) => lo < a - 1 || hi > b + 1;
  const name = (el) => el.getAttribute("aria-label") || el.title || el.textContent.trim().slice(0, 40) || el.className;
  for (const el of document.querySelectorAll('button, input, select, textarea, a[href], [role="button"], [role="tab"]')) {
    const r = el.getBoundingClientRect();
    if (!r.width || !r.height || getComputedStyle(el).visibility === "hidden") continue;
    let x = [r.left, r.right];
    let y = [r.top, r.bottom];
    let cut = null;
    for (let box = el.parentElement; box && !cut; box = box.parentElement) {
      const style = getComputedStyle(box);
      const outer = box.getBoundingClientRect();
      const middle = (range) => [(range[0] + range[1]) / 2, (range[0] + range[1]) / 2];
      if (scrolls(style.overflowX)) x = [outer.left, outer.right];
      else if (style.overflowX !== "visible" && outside(middle(x), outer.left, outer.right)) cut = box.className || box.tagName;
      if (scrolls(style.overflowY)) y = [outer.top, outer.bottom];
      else if (style.overflowY !== "visible" && outside(middle(y), outer.top, outer.bottom)) cut = box.className || box.tagName;
    }
    if (!cut && (outside(x, 0, innerWidth) || outside(y, 0, innerHeight))) cut = "the window";
    if (cut) found.push(`${name(el)} (cut by ${cut})`);
  }
  return found;
}

// Rows whose columns stick out of the row: a list too narrow for a row's columns scrolls sideways
// rather than dropping the last of them.
function cutColumns() {
  const found = [];
  for (const row of document.querySelectorAll(".row")) {
    const right = row.getBoundingClientRect().right;
    const last = row.lastElementChild.getBoundingClientRect().right;
    if (last > right + 1) found.push(`${row.querySelector(".row-title").textContent}: ${Math.round(last - right)} px`);
  }
  return found;
}

// Window sizes from the smallest the main window allows up to its default. `panes` drags the sidebar
// to its widest and the detail pane as wide as it goes, the least room the list can be left with.
const sizes = {
  default: { viewport: { width: 1180, height: 760 } },
  middle: { viewport: { width: 1000, height: 640 } },
  smallest: { viewport: { width: 880, height: 560 } },
  "smallest-wide-panes": { viewport: { width: 880, height: 560 }, panes: true },
};

async function widenPanes(tab) {
  await dragDivider(tab, ".divider-sidebar", 200);
  await dragDivider(tab, ".divider-detail", -400);
}

async function openWindow(locale, { viewport, panes }, { inspector = true, colorScheme = "light" } = {}) {
  const snap = fixture(locale === "en-US" ? "snapshot" : `snapshot.${locale}`);
  if (!inspector) snap.inspector = null;
  const opened = await openPage(browser, "index.html", {
    viewport, colorScheme, replies: { language: locale, theme_material: null, snapshot: snap, run_window_opened: null },
  });
  const { tab } = opened;
  await tab.locator(".row").first().waitFor();
  if (inspector) await tab.locator(".inspector").waitFor();
  if (panes && inspector) await widenPanes(tab);
  await tab.evaluate(() => document.fonts.ready);
  return opened;
}

for (const locale of ["en-US", "de", "ja"]) {
  test(`the window cuts no label, column or control from the smallest size to the default (${locale})`, async () => {
    const cut = {};
    for (const [size, spec] of Object.entries(sizes)) {
      for (const inspector of [true, false]) {
        if (spec.panes && !inspector) continue;
        const { tab, context, problems } = await openWindow(locale, spec, { inspector });
        const name = `${locale}-${size}-${inspector ? "inspector" : "list"}`;
        await tab.screenshot({ path: join(out, `${name}.png`) });
        const found = [
          ...(await tab.evaluate(cutLabels)),
          ...(await tab.evaluate(cutColumns)).map((c) => `row column: ${c}`),
          ...(await tab.evaluate(cutControls)).map((c) => `control: ${c}`),
        ];
        if (found.length) cut[name] = found;
        assert.deepEqual(problems, [], name);
        await context.close();
      }
    }
    assert.deepEqual(cut, {});
  });
}

// The smallest window with the inspector open, in the dark theme: the pictures of this file in light,
// German and Japanese come from the test above.
test("screenshot of the smallest window with the inspector, dark", async () => {
  const { tab, context, problems } = await openWindow("en-US", sizes.smallest, { colorScheme: "dark" });
  await tab.screenshot({ path: join(out, "en-US-smallest-inspector-dark.png") });
  assert.deepEqual(await tab.evaluate(cutControls), []);
  assert.deepEqual(problems, []);
  await context.close();
});
