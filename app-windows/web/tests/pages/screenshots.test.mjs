// Screenshots of the three pages in light and dark, drawn from the recorded view models and kept
// as artefacts of the run (PEMROW_ARTEFACTS, else the system's temporary folder) to be looked at.
import assert from "node:assert/strict";
import { mkdirSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launch, openPage } from "./page_double.mjs";
import { fixture } from "./fixtures.mjs";

const out = process.env.PEMROW_ARTEFACTS ?? join(tmpdir(), "pemrow-page-screenshots");
mkdirSync(out, { recursive: true });

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

const pages = {
  main: { page: "index.html", viewport: { width: 1280, height: 800 }, ready: ".overview .card",
    replies: () => ({ language: "en-US", theme_material: null, snapshot: fixture("snapshot"), run_window_opened: null }) },
  panel: { page: "panel.html", viewport: { width: 360, height: 640 }, ready: ".panel-row",
    replies: () => ({ language: "en-US", theme_material: null, panel_snapshot: fixture("panel"), panel_resize: null }) },
  troubleshooting: { page: "troubleshooting.html", viewport: { width: 720, height: 640 }, ready: ".share-row",
    replies: () => ({ language: "en-US", run_troubleshooting: fixture("troubleshooting"), shares_card: fixture("shares_card") }) },
};

// The troubleshooting page's mirrored folders with the first folder's conflict copies open, in
// light, dark and Japanese.
for (const [suffix, colorScheme, language] of [["light", "light", "en-US"], ["dark", "dark", "en-US"], ["ja", "light", "ja"]]) {
  test(`troubleshooting page's conflict copies (${suffix})`, async () => {
    const ja = language === "ja";
    const replies = { language, run_troubleshooting: fixture("troubleshooting"),
      shares_card: fixture(ja ? "shares_card.ja" : "shares_card"), shares_conflicts: fixture("shares_conflicts") };
    const { tab, problems } = await openPage(browser, "troubleshooting.html", { replies, viewport: { width: 720, height: 900 }, colorScheme });
    await tab.locator(".share-badge-button").first().click();
    await tab.locator(".share-conflict").first().waitFor();
    await tab.evaluate(() => document.fonts.ready);
    const path = join(out, `troubleshooting-conflicts-${suffix}.png`);
    await tab.locator(".shares-card").screenshot({ path });
    assert.ok(statSync(path).size > 10000);
    assert.deepEqual(problems, []);
  });
}

for (const [name, spec] of Object.entries(pages)) {
  for (const colorScheme of ["light", "dark"]) {
    test(`${name} page in ${colorScheme}`, async () => {
      const { tab, problems } = await openPage(browser, spec.page, { replies: spec.replies(), viewport: spec.viewport, colorScheme });
      await tab.locator(spec.ready).first().waitFor();
      await tab.evaluate(() => document.fonts.ready);
      const path = join(out, `${name}-${colorScheme}.png`);
      await tab.screenshot({ path });
      assert.ok(statSync(path).size > 10000);
      assert.deepEqual(problems, []);
    });
  }
}
