// The main window and the settings window drawn in each of the ten languages from view models the
// program's presenters made in that language, kept as screenshots (PEMROW_ARTEFACTS) to be looked
// at, checked for English texts of the catalogue left on them, and for labels the layout cuts off:
// a text wider than its box, wrapped past its height, or pushed out of a box that clips.
import assert from "node:assert/strict";
import { mkdirSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";
import { launch, openPage } from "./page_double.mjs";
import { fixture } from "./fixtures.mjs";

const out = join(process.env.PEMROW_ARTEFACTS ?? join(tmpdir(), "pemrow-page-screenshots"), "locales");
mkdirSync(out, { recursive: true });
const LOCALES = ["en-US", "de", "es", "fr", "ja", "ko", "pt-BR", "ru", "tr", "zh-Hans"];

// Per locale, the English texts of the catalogue that the locale words otherwise: none of them may
// be on a page drawn in that locale, whether the page wrote it or the native side's views did.
const table = async (locale) => (await import(pathToFileURL(join(process.env.PEMROW_LOCALES, `${locale}.js`)).href)).default;
const changed = {};

function shownTexts() {
  const texts = [];
  const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) if (n.textContent.trim()) texts.push(n.textContent.trim());
  for (const el of document.querySelectorAll("[placeholder], [aria-label]")) {
    for (const name of ["placeholder", "aria-label"]) if (el.getAttribute(name)) texts.push(el.getAttribute(name).trim());
  }
  return texts;
}

let browser;
before(async () => {
  browser = await launch();
  const english = await table("en-US");
  for (const locale of LOCALES.slice(1)) {
    const own = await table(locale);
    changed[locale] = new Set(Object.entries(english.messages).filter(([key, text]) => own.messages[key] !== text).map(([, text]) => text));
  }
});
after(async () => browser?.close());

// Elements whose own text is cut: wider than their box where the box hides the rest (an ellipsis
// or a clip), or pushed out of a box that clips. Texts that carry a `title` with the full text are
// shortened on purpose (names, paths, durations) and are left out, and so are boxes that scroll or
// that already clip in English (chip strips the layout cuts by design): what counts is what a
// language cuts that English does not.
function cutLabels() {
  const found = [];
  for (const el of document.querySelectorAll("body *")) {
    const texts = [...el.childNodes].filter((n) => n.nodeType === 3 && n.textContent.trim());
    if (!texts.length || el.closest("[title]") || el.offsetParent === null) continue;
    const own = texts.map((n) => n.textContent).join("").trim();
    const style = getComputedStyle(el);
    if ((style.overflowX !== "visible" || style.textOverflow === "ellipsis") && el.scrollWidth > el.clientWidth + 1) {
      found.push(`${el.className || el.tagName}: ${own}`);
      continue;
    }
    // The text's own extent, against its element (a label wrapped past a fixed height) and
    // against the nearest box that clips what sticks out.
    const range = document.createRange();
    range.setStartBefore(texts[0]);
    range.setEndAfter(texts[texts.length - 1]);
    const text = range.getBoundingClientRect();
    const self = el.getBoundingClientRect();
    if (text.bottom > self.bottom + 2 || text.top < self.top - 2) {
      found.push(`${el.className || el.tagName}: ${own}`);
      continue;
    }
    for (let box = el; box && box !== document.body; box = box.parentElement) {
      const overflow = getComputedStyle(box).overflowX;
      if (overflow === "visible") continue;
      if (overflow === "auto" || overflow === "scroll") break;
      const outer = box.getBoundingClientRect();
      if (text.right > outer.right + 1 || text.left < outer.left - 1) found.push(`in ${box.className}: ${own}`);
      break;
    }
  }
  return found;
}

const pages = {
  main: {
    page: "index.html", viewport: { width: 1280, height: 800 }, ready: ".overview .card",
    replies: (locale) => ({ language: locale, theme_material: null, run_window_opened: null,
      snapshot: fixture(locale === "en-US" ? "snapshot" : `snapshot.${locale}`) }),
  },
  settings: {
    page: "settings.html", viewport: { width: 720, height: 640 }, ready: ".updates-install",
    replies: (locale) => ({ language: locale, theme_material: null, get_settings: { language: locale, startWithWindows: true },
      updates_snapshot: fixture(locale === "en-US" ? "settings" : `settings.${locale}`).updates.ready }),
  },
};

for (const [name, spec] of Object.entries(pages)) {
  test(`${name} window in every language, nothing cut off`, async () => {
    const cut = {};
    const english_left = {};
    let english = [];
    for (const locale of LOCALES) {
      const { tab, context, problems } = await openPage(browser, spec.page, { replies: spec.replies(locale), viewport: spec.viewport });
      await tab.locator(`html[lang="${locale}"]`).waitFor({ state: "attached" });
      await tab.locator(spec.ready).first().waitFor();
      await tab.evaluate(() => document.fonts.ready);
      const path = join(out, `${name}-${locale}.png`);
      await tab.screenshot({ path });
      assert.ok(statSync(path).size > 5000, path);
      assert.deepEqual(problems, [], locale);
      if (locale === "en-US" && name === "main") {
        const seen = (await tab.evaluate(shownTexts)).filter((text) => changed.de.has(text));
        assert.ok(seen.length > 20, `the English page shows ${seen.length} catalogue texts`);
      } else if (locale !== "en-US") {
        const left = (await tab.evaluate(shownTexts)).filter((text) => changed[locale].has(text));
        if (left.length) english_left[locale] = left;
      }
      const labels = await tab.evaluate(cutLabels);
      const boxes = (list) => new Set(list.filter((l) => l.startsWith("in ")).map((l) => l.split(":")[0]));
      if (locale === "en-US") english = boxes(labels);
      const own = labels.filter((l) => !(l.startsWith("in ") && english.has(l.split(":")[0])));
      if (own.length) cut[locale] = own;
      await context.close();
    }
    assert.deepEqual(english_left, {}, "catalogue texts still in English");
    assert.deepEqual(cut, {});
  });
}


// Counts that stand alone beside a number ("1 stopped", "4 running") are worded in each language
// so that they agree with any number: the list's project row and the panel's header drawn with
// one running container and with several, kept as screenshots to be looked at. What the page
// shows is the catalogue's text with the presenter's number in it, never an English word.
test("the list's project counts and the panel's count read right for one and for several", async () => {
  for (const locale of ["de", "ja", "zh-Hans"]) {
    const own = await table(locale);
    for (const [size, suffix] of [["one", "_one"], ["several", ""]]) {
      const snapshot = fixture(`snapshot${suffix}.${locale}`);
      const main = await openPage(browser, "index.html", {
        replies: { language: locale, theme_material: null, run_window_opened: null, snapshot }, viewport: { width: 1280, height: 800 },
      });
      await main.tab.locator(".group-header").first().waitFor();
      await main.tab.evaluate(() => document.fonts.ready);
      const meta = await main.tab.locator(".group-meta").first().textContent();
      const group = snapshot.containers.groups[0];
      assert.equal(meta, group.meta, `${locale} ${size}`);
      assert.ok(!changed[locale].has(meta), `${locale} ${size}: ${meta} is English`);
      await main.tab.screenshot({ path: join(out, `counts-list-${size}-${locale}.png`), clip: { x: 0, y: 0, width: 1280, height: 360 } });
      assert.deepEqual(main.problems, [], locale);
      await main.context.close();

      const vm = fixture(`panel${suffix}.${locale}`);
      const panel = await openPage(browser, "panel.html", {
        replies: { language: locale, theme_material: null, panel_snapshot: vm, panel_resize: null, panel_action: null, keyboard_shortcut: null },
        viewport: { width: 360, height: 640 },
      });
      await panel.tab.locator(".panel-header-links").waitFor();
      const running = (await panel.tab.locator(".panel-header-links .header-link").first().textContent()).trim();
      const expected = own.messages["present.panelPresenter.running"].replace("%1$@", String(vm.running.count));
      assert.equal(running, expected, `${locale} ${size}`);
      await panel.tab.screenshot({ path: join(out, `counts-panel-${size}-${locale}.png`) });
      await panel.context.close();
    }
  }
});
