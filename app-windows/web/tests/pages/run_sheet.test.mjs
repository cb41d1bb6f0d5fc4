// The run sheet in Chromium with the bridge double, over views recorded from the native sheet.
import assert from "node:assert/strict";
import { mkdirSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launch, openPage } from "./page_double.mjs";
import { fixture } from "./fixtures.mjs";

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

const sheet = () => fixture("run_sheet");
const replies = (extra = {}) => (name, args) => {
  if (name in extra) return typeof extra[name] === "function" ? extra[name](args) : extra[name];
  if (name === "language") return "en-US";
  if (name === "theme_material") return null;
  if (name === "snapshot") return fixture("snapshot");
  if (name === "run_sheet_open") return args.edit ? sheet().recreate : sheet().fresh;
  if (["run_window_opened", "run_sheet_submit", "run_sheet_cancel", "run_sheet_edited", "run_overflow_menu"].includes(name)) return null;
  return undefined;
};

async function openSheet(options = {}) {
  const page = await openPage(browser, "index.html", { replies: replies(options.extra), ...options.page });
  await page.tab.locator(".run-new").waitFor();
  await page.tab.locator(".run-new").click();
  await page.tab.locator(".run-sheet").waitFor();
  return page;
}

const names = (tab) => tab.locator(".run-sheet input[name]").evaluateAll((els) => els.map((e) => e.name));

test("fields carry their names, rows are added and checked, and the whole form is submitted", async () => {
  const { tab, commands, emit, problems } = await openSheet({ extra: { run_sheet_row: "ok" } });
  assert.deepEqual((await commands("run_sheet_open")).map((c) => c.args), [{ edit: false }]);
  assert.equal(await tab.evaluate(() => document.activeElement?.getAttribute("name")), "image");
  assert.equal(await tab.locator(".run-submit").isDisabled(), true, "no image yet");
  await tab.locator(".run-add").nth(0).click();
  await tab.locator(".run-add").nth(1).click();
  await tab.locator(".run-add").nth(2).click();
  assert.deepEqual(await names(tab), ["image", "name", "command", "port:0.0", "hostPort:0", "containerPort:0", "env:0", "volumeSource:0", "volumeTarget:0"]);
  assert.equal(await tab.evaluate(() => document.activeElement?.getAttribute("name")), "volumeSource:0");

  await tab.locator('[name="image"]').fill("   ");
  await tab.keyboard.press("Control+Enter");
  assert.equal((await commands("run_sheet_submit")).length, 0, "blank image cannot be submitted");

  await tab.locator('[name="image"]').fill("busybox:1.37");
  await tab.locator('[name="containerPort:0"]').fill("http");
  await tab.locator('[name="env:0"]').fill("A=1");
  await tab.locator('[name="env:0"]').press("Enter");
  await tab.locator('[name="env:1"]').waitFor();
  assert.deepEqual((await commands("run_sheet_row")).at(-1).args.section, "env");
  // The new row takes the focus once it is drawn, which may be a turn after it appears.
  await tab.waitForFunction(() => document.activeElement?.getAttribute("name") === "env:1");

  await tab.locator(".run-sheet .segment", { hasText: "udp" }).click();
  await tab.locator(".run-submit").click();
  const [submitted] = (await commands("run_sheet_submit")).map((c) => c.args.spec);
  assert.equal(submitted.image, "busybox:1.37");
  assert.deepEqual(submitted.ports, [{ host_ip: "", host_port: "", container_port: "http", proto: "udp" }]);
  assert.deepEqual(submitted.env, ["A=1", ""]);
  assert.equal(submitted.restart, "no");
  assert.equal(submitted.start, true);

  // The native side rejects the port: the field is marked until the next change.
  await emit("runSheet", sheet().failed);
  await tab.locator(".run-failure").waitFor();
  assert.match(await tab.locator('[name="containerPort:0"]').getAttribute("class"), /invalid/);
  assert.equal(await tab.locator(".run-failure-message").textContent(), sheet().failed.error);
  await tab.locator('[name="containerPort:0"]').fill("80");
  assert.equal((await commands("run_sheet_edited")).length, 1);
  assert.deepEqual(problems, []);
});

test("a pasted block of lines becomes environment rows in place of the field", async () => {
  const rows = ["A=1", "B=x y", "C"];
  const { tab, commands } = await openSheet({ extra: { run_sheet_env_paste: rows } });
  await tab.locator(".run-add").nth(1).click();
  await tab.locator(".run-add").nth(1).click();
  await tab.locator('[name="env:0"]').fill("FIRST=1");
  await tab.locator('[name="env:1"]').focus();
  await tab.evaluate(() => {
    const data = new DataTransfer();
    data.setData("text/plain", "export A=1\r\nB='x y'\r\nC");
    document.activeElement.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  });
  await tab.locator('[name="env:3"]').waitFor();
  assert.deepEqual(await tab.locator(".run-sheet input[name^=env]").evaluateAll((els) => els.map((e) => e.value)), ["FIRST=1", ...rows]);
  assert.equal((await commands("run_sheet_env_paste"))[0].args.text, "export A=1\r\nB='x y'\r\nC");
  await tab.waitForFunction(() => document.activeElement?.getAttribute("name") === "env:3");

  // A single line pastes as usual, without asking.
  await tab.evaluate(() => {
    const data = new DataTransfer();
    data.setData("text/plain", "D=4");
    document.activeElement.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  });
  assert.equal((await commands("run_sheet_env_paste")).length, 1);
});

test("cancel closes the sheet only while the native side allows it", async () => {
  const { tab, commands, emit } = await openSheet();
  await emit("runSheet", sheet().creating);
  await tab.locator(".run-spinner").waitFor();
  await tab.keyboard.press("Escape");
  await tab.locator(".run-overlay").click({ position: { x: 5, y: 5 } });
  assert.equal(await tab.locator(".run-sheet").count(), 1);
  assert.equal(await tab.locator(".run-sheet button", { hasText: "Cancel" }).isDisabled(), true);
  assert.equal((await commands("run_sheet_cancel")).length, 0);

  await emit("runSheet", sheet().pulling);
  await tab.locator(".run-bar-fill").waitFor();
  assert.match(await tab.locator(".run-bar-fill").getAttribute("style"), /width: 40%/);
  await tab.keyboard.press("Escape");
  await tab.locator(".run-sheet").waitFor({ state: "detached" });
  assert.equal((await commands("run_sheet_cancel")).length, 1);
});

test("an edit opens the sheet filled in, in re-create mode, and a done view closes it", async () => {
  const { tab, emit, commands } = await openPage(browser, "index.html", { replies: replies() });
  await tab.locator(".run-new").waitFor();
  const spec = sheet().edit_spec;
  await emit("runSheetEdit", spec);
  await tab.locator(".run-sheet").waitFor();
  assert.deepEqual((await commands("run_sheet_open")).map((c) => c.args), [{ edit: true }]);
  await tab.locator(".run-sheet .run-title", { hasText: "Edit and Recreate" }).waitFor();
  assert.equal(await tab.locator('[name="image"]').inputValue(), spec.image);
  assert.equal(await tab.locator('[name="name"]').getAttribute("placeholder"), "");
  assert.equal(await tab.locator(".run-submit").textContent(), "Recreate…");
  assert.equal(await tab.locator(".run-sheet input[name^=containerPort]").count(), spec.ports.length);
  await emit("runSheet", sheet().done);
  await tab.locator(".run-sheet").waitFor({ state: "detached" });
});

const out = process.env.PEMROW_ARTEFACTS ?? join(tmpdir(), "pemrow-page-screenshots");
mkdirSync(out, { recursive: true });
for (const [colorScheme, locale] of [["light", "en-US"], ["dark", "en-US"], ["light", "ja"]]) {
  test(`run sheet screenshot, ${colorScheme}, ${locale}`, async () => {
    const snapshotName = locale === "en-US" ? "snapshot" : `snapshot.${locale}`;
    const notes = fixture(locale === "en-US" ? "shares_run" : `shares_run.${locale}`);
    const { tab, emit, problems } = await openPage(browser, "index.html", {
      viewport: { width: 1280, height: 800 },
      colorScheme,
      replies: replies({ language: locale, snapshot: fixture(snapshotName), run_sheet_open: sheet().recreate, shares_run: notes }),
    });
    await tab.locator(".run-new").waitFor();
    // The edited container's mirrored folder, and a network folder that is bound as it is.
    const spec = sheet().edit_spec;
    await emit("runSheetEdit", { ...spec, volumes: [...spec.volumes, { source: "/mnt/nas/media", target: "/media", read_only: true }] });
    await tab.locator(".run-sheet").waitFor();
    await emit("runSheet", { ...sheet().recreate, ...sheet().pulling, mode: "recreate", target: sheet().recreate.target });
    await tab.locator(".run-bar-fill").waitFor();
    await tab.locator(".run-volume-note").nth(1).waitFor();
    await tab.evaluate(() => document.fonts.ready);
    const path = join(out, `run-sheet-${colorScheme}-${locale}.png`);
    await tab.screenshot({ path });
    assert.ok(statSync(path).size > 10000);

    // The title has the sheets' title style; a folder that will be mirrored says so in green.
    const style = await tab.evaluate(() => {
      const colour = (value) => {
        const probe = document.body.appendChild(document.createElement("span"));
        probe.style.color = value;
        const computed = getComputedStyle(probe).color;
        probe.remove();
        return computed;
      };
      const title = getComputedStyle(document.querySelector(".run-header-text > :first-child"));
      const [mirrored, plain] = [...document.querySelectorAll(".run-volume-note")].map((n) => getComputedStyle(n).color);
      return {
        title: `${title.fontWeight} ${title.fontSize} ${title.color === colour("var(--text-primary)")}`,
        mirrored: mirrored === colour("var(--state-text-green)"),
        plain: plain === colour("var(--text-tertiary)"),
      };
    });
    assert.deepEqual(style, { title: "600 15px true", mirrored: true, plain: true });
    await tab.locator(".run-volume-note").nth(1).scrollIntoViewIfNeeded();
    await tab.locator(".run-sheet").screenshot({ path: join(out, `run-sheet-notes-${colorScheme}-${locale}.png`) });
    assert.deepEqual(problems, []);
  });
}
