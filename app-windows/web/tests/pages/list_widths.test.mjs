// The containers list at the main window's default and smallest sizes, with the inspector open and
// closed, in English and in German (whose labels are among the longest): no label of the list is cut
// without a way to read it (a cell that shortens its text carries the full text as its tooltip).
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launch, openPage } from "./page_double.mjs";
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

const sizes = { default: { width: 1180, height: 760 }, smallest: { width: 880, height: 560 } };

for (const locale of ["en-US", "de"]) {
  test(`the list cuts no label at the default and smallest window sizes (${locale})`, async () => {
    const cut = {};
    for (const [size, viewport] of Object.entries(sizes)) {
      for (const inspector of [true, false]) {
        const snap = fixture(locale === "en-US" ? "snapshot" : `snapshot.${locale}`);
        if (!inspector) snap.inspector = null;
        const { tab, context, problems } = await openPage(browser, "index.html", {
          viewport, replies: { language: locale, theme_material: null, snapshot: snap, run_window_opened: null },
        });
        await tab.locator(".row").first().waitFor();
        if (inspector) await tab.locator(".inspector").waitFor();
        await tab.evaluate(() => document.fonts.ready);
        const name = `${locale}-${size}-${inspector ? "inspector" : "list"}`;
        await tab.screenshot({ path: join(out, `${name}.png`) });
        const labels = await tab.evaluate(cutLabels);
        if (labels.length) cut[name] = labels;
        assert.deepEqual(problems, [], name);
        await context.close();
      }
    }
    assert.deepEqual(cut, {});
  });
}
