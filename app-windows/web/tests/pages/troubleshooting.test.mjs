// The troubleshooting window's page in Chromium with the bridge double.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launch, openPage } from "./page_double.mjs";
import { fixture } from "./fixtures.mjs";

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

function replies(overrides = {}) {
  let views = 0;
  let cards = 0;
  const counts = { views: () => views, cards: () => cards };
  const answer = (name, args) => {
    if (name in overrides) return typeof overrides[name] === "function" ? overrides[name](args) : overrides[name];
    if (name === "language") return "en-US";
    if (name === "run_troubleshooting") return (views++, fixture("troubleshooting"));
    if (name === "shares_card") return (cards++, fixture("shares_card"));
    if (name === "shares_conflicts") return fixture("shares_conflicts");
    return null;
  };
  return { answer, counts };
}

test("the fix comes first with its actions, the power button steps back, and buttons send their ids", async () => {
  const vm = fixture("troubleshooting");
  const { answer } = replies();
  const { tab, commands, problems } = await openPage(browser, "troubleshooting.html", { replies: answer });
  await tab.locator(".ts-fix").waitFor();
  const fixButtons = tab.locator(".ts-fix .btn");
  assert.equal(await fixButtons.count(), vm.fix.actions.length);
  assert.match(await fixButtons.first().getAttribute("class"), /btn-primary/);
  assert.match(await tab.locator(".ts-power").getAttribute("class"), /btn-secondary/);
  if (vm.engine) assert.equal(await tab.locator(".ts-message-text.failed").last().textContent(), vm.engine.message);
  await fixButtons.first().click();
  await tab.locator(".ts-power").click();
  await tab.locator(".ts-log-button").click();
  await tab.locator(".ts-copy-button").click();
  assert.deepEqual((await commands("run_action")).map((c) => c.args.action), [vm.fix.actions[0], vm.power, "log", "copy"]);
  assert.deepEqual(problems, []);
});

test("Copied shows for two seconds after each notice, and a second notice extends it", async () => {
  const { answer } = replies();
  const { tab, emit } = await openPage(browser, "troubleshooting.html", { replies: answer, clock: true });
  await tab.locator(".ts-copy-button").waitFor();
  const label = () => tab.locator(".ts-copy-button").textContent();
  const idle = await label();
  await emit("troubleshootCopied", null);
  assert.notEqual(await label(), idle);
  await tab.clock.runFor(1500);
  await emit("troubleshootCopied", null);
  await tab.clock.runFor(1500);
  assert.notEqual(await label(), idle, "the second notice restarted the two seconds");
  await tab.clock.runFor(600);
  assert.equal(await label(), idle);
});

test("views are fetched again on machine and banner changes; conflict lists open and close with the card", async () => {
  const r = replies();
  const { tab, emit, commands } = await openPage(browser, "troubleshooting.html", { replies: r.answer });
  await tab.locator(".share-row").first().waitFor();
  const [views, cards] = [r.counts.views(), r.counts.cards()];
  await emit("vm", {});
  await emit("banner", []);
  await emit("shares", null);
  await tab.waitForFunction(() => window.__sent.filter((m) => m.cmd === "shares_card").length >= 3);
  assert.ok(r.counts.views() >= views + 2);
  assert.ok(r.counts.cards() >= cards + 2);

  await tab.locator(".share-badge-button").click();
  await tab.locator(".share-conflict").first().waitFor();
  const path = (await commands("shares_conflicts"))[0].args.path;
  assert.equal(path, fixture("shares_card").rows.find((row) => row.conflicts > 0).path);
  const copies = fixture("shares_conflicts");
  assert.equal(await tab.locator(".share-conflict").count(), copies.length);
  assert.equal(await tab.locator(".share-conflict-name").first().textContent(), copies[0].name);
  assert.equal(await tab.locator(".share-conflict-folder").first().textContent(), copies[0].folder);
  await tab.locator(".share-conflict").nth(0).locator(".btn").first().click();
  await tab.locator(".share-conflict").nth(1).locator(".btn").last().click();
  await tab.waitForFunction(() => ["shares_reveal", "shares_open"].every((cmd) => window.__sent.some((m) => m.cmd === cmd)));
  assert.deepEqual((await commands("shares_reveal")).map((c) => c.args), [{ path: copies[0].path }]);
  assert.deepEqual((await commands("shares_open")).map((c) => c.args), [{ path: copies[1].path }]);
  const plain = fixture("shares_card").rows.findIndex((row) => row.badge && row.conflicts === 0);
  if (plain >= 0) assert.equal(await tab.locator(".share-row").nth(plain).locator("button").count(), 0);
  await emit("shares", null);
  await tab.waitForFunction(() => !document.querySelector(".share-conflict"));
});

test("a refused conflict list shows its reason", async () => {
  const { answer } = replies({ shares_conflicts: { __error: "GET /pemrow/shares: unexpected JSON" } });
  const { tab } = await openPage(browser, "troubleshooting.html", { replies: answer });
  await tab.locator(".share-badge-button").click();
  await tab.locator(".share-conflicts-error").filter({ hasText: "unexpected JSON" }).waitFor();
});

test("a mirrored repository's git note keeps its dev-container choice behind a disclosure, whose copy button sends the hint's kind", async () => {
  const git = fixture("shares_card").rows.find((r) => r.git?.devcontainer).git;
  const { answer } = replies();
  const { tab, commands, problems } = await openPage(browser, "troubleshooting.html", { replies: answer });
  const note = tab.locator(".git-note").filter({ has: tab.locator(".git-note-toggle") });
  await note.waitFor();
  assert.equal(await note.locator(".git-note-title").textContent(), git.title);
  const toggle = note.locator(".git-note-toggle");
  assert.equal(await toggle.getAttribute("aria-expanded"), "false");
  assert.equal(await toggle.textContent(), `▸ ${git.devcontainer.title}`);
  assert.equal(await note.locator(".git-choice").count(), 0);

  await toggle.click();
  assert.equal(await toggle.getAttribute("aria-expanded"), "true");
  assert.equal(await toggle.textContent(), `▾ ${git.devcontainer.title}`);
  assert.equal(await note.locator(".git-snippet-text").textContent(), git.devcontainer.snippet);
  assert.deepEqual(await note.locator(".git-option-title").allTextContents(), [git.devcontainer.volumeTitle, git.devcontainer.directTitle]);
  await note.locator(".git-snippet .btn").click();
  assert.deepEqual((await commands("shares_devcontainer_copy")).map((c) => c.args), [{ kind: git.devcontainer.kind }]);

  await toggle.click();
  assert.equal(await note.locator(".git-choice").count(), 0);
  assert.deepEqual(problems, []);
});
