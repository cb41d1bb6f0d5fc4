// The settings page in the real program (the end-to-end build, whose update feed, signing key, CA
// and installer launcher come from the environment), over the stand-in supervisor in front of a real
// Podman engine, with a release feed served over HTTPS on the loopback by this test: a CA and a
// server certificate made with openssl, a release key and the installer's signature made with
// minisign, and a recording program in the installer's place.
//   node --test tests/e2e/settings.test.mjs   (PEMROW_APP, PEMROW_BIN, PEMROW_WEB; inside xvfb-run
//   and dbus-run-session)
// It takes no screenshot: WebKitWebDriver's screenshot of this page does not return (as on the
// Model Context Protocol page); the page's pictures come from the page tests.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { located, processWith, startStack, waitFor } from "./stack.mjs";

const INSTALLER = "MZ pretend installer of Pemrow 1.5.0\n";

// The CA, the server's certificate for 127.0.0.1, the release key pair, the installer with its
// signature, and the recording launcher, in a folder of their own.
function material() {
  const dir = mkdtempSync(join(tmpdir(), "pemrow-e2e-feed-"));
  const sh = (script) => execFileSync("sh", ["-c", script], { cwd: dir, stdio: ["ignore", "ignore", "inherit"] });
  sh(`
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=pemrow-e2e-ca -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext -out server.pem 2>/dev/null
minisign -G -W -p release.pub -s release.key >/dev/null`);
  writeFileSync(join(dir, "setup.exe"), INSTALLER);
  sh("minisign -S -s release.key -m setup.exe -t 'timestamp:0\tfile:setup.exe\tversion:1.5.0' >/dev/null");
  // The launcher keeps its arguments and the bytes of the program it was given; the arguments
  // file appears last, whole, so a reader never sees half of it.
  const launcher = join(dir, "launcher.sh");
  writeFileSync(launcher, `#!/bin/sh
cat "$1" > "${dir}/launched.bytes"
printf '%s\\n' "$@" > "${dir}/launched.tmp"
mv "${dir}/launched.tmp" "${dir}/launched.args"
`);
  chmodSync(launcher, 0o755);
  const base64 = (file) => readFileSync(join(dir, file)).toString("base64");
  return { dir, launcher, key: base64("release.pub"), signature: base64("setup.exe.minisig") };
}

// The release feed: the manifest announces 1.5.0 with the installer's address and signature.
async function serveFeed(m) {
  const server = createServer({ key: readFileSync(join(m.dir, "server.key")), cert: readFileSync(join(m.dir, "server.pem")) });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `https://127.0.0.1:${server.address().port}`;
  const manifest = JSON.stringify({
    version: "1.5.0", notes: "Faster starts.", pub_date: "2026-01-10T09:00:00Z",
    platforms: { "windows-x86_64": { url: `${base}/download/setup.exe`, signature: m.signature } },
  });
  server.on("request", (request, response) => {
    if (request.url === "/windows/latest.json") return response.end(manifest);
    if (request.url === "/download/setup.exe") return response.end(INSTALLER);
    response.statusCode = 404;
    response.end();
  });
  return { server, feed: `${base}/windows/latest.json` };
}

// Whether a process of the program still runs with this data root.
const programRuns = (root) => processWith((args) => args[0] === process.env.PEMROW_APP && args.includes(root)) !== null;

function storedLanguage(root) {
  try {
    return JSON.parse(readFileSync(join(root, "settings.json"), "utf8")).language;
  } catch {
    return undefined;
  }
}

const configValue = (root, key) => Number(readFileSync(join(root, "config.toml"), "utf8").match(new RegExp(`^${key}\\s*=\\s*(\\d+)`, "m"))?.[1]);

test("the check at start offers 1.5.0; a language chosen shows when the page opens again; a memory limit applied is written with a restart notice; Install starts the verified installer", async () => {
  const m = material();
  const { server, feed } = await serveFeed(m);
  let stack;
  try {
    stack = await startStack({
      env: { PEMROW_TEST_UPDATE_FEED: feed, PEMROW_TEST_UPDATE_KEY: m.key, PEMROW_TEST_UPDATE_CA: join(m.dir, "ca.pem"),
        PEMROW_TEST_INSTALL_LAUNCHER: m.launcher },
    });
    const { driver, root } = stack;
    const text = (css) => driver.executeScript("return document.querySelector(arguments[0])?.textContent ?? null", css);
    const click = (css) => driver.executeScript("document.querySelector(arguments[0]).click()", css);
    const choose = (css, value) =>
      driver.executeScript(
        "const s = document.querySelector(arguments[0]); s.value = arguments[1]; s.dispatchEvent(new Event('change', { bubbles: true }));",
        css, value);

    await driver.executeScript("window.location.href = '/settings.html'");
    // The check the program made at start found 1.5.0, downloaded it and checked its signature.
    await located(driver, ".updates-install");
    assert.match(await text(".updates-status"), /Pemrow 1\.5\.0 is ready to install/);

    // German, chosen on the page, is kept for the next time the window opens: the page keeps the
    // language it opened in until then. English again the same way.
    for (const [language, tab] of [["de", "Allgemein"], ["en-US", "General"]]) {
      await choose(".setting-language select", language);
      await waitFor(() => storedLanguage(root) === language, `settings.json to hold ${language}`);
      assert.notEqual(await text(".settings-tab.selected"), tab, "the open page kept its language");
      await driver.executeScript("window.location.href = '/settings.html'");
      await waitFor(async () => (await text(".settings-tab.selected")) === tab, `the tabs in ${language} once opened again`);
      await located(driver, ".updates-install");
    }

    // A memory limit moved and applied is written to config.toml; the running machine asks for a restart.
    await click(".settings-tab[data-tab=resources]");
    const memory = ".res-main .res-slider[data-key=memory_gib] input[type=range]";
    await located(driver, memory);
    const [value, min, max] = await driver.executeScript(
      "const r = document.querySelector(arguments[0]); return [Number(r.value), Number(r.min), Number(r.max)]", memory);
    const cpus = configValue(root, "cpus");
    assert.equal(configValue(root, "memory_gib"), value);
    const wanted = value < max ? value + 1 : value - 1;
    assert.ok(wanted >= min);
    await driver.executeScript(
      "const r = document.querySelector(arguments[0]); r.value = String(arguments[1]); r.dispatchEvent(new Event('input', { bubbles: true }));",
      memory, wanted);
    await located(driver, ".res-apply:enabled");
    await click(".res-apply");
    await waitFor(() => configValue(root, "memory_gib") === wanted, "config.toml to hold the new memory limit");
    assert.equal(configValue(root, "cpus"), cpus);
    await waitFor(
      async () => driver.executeScript("return [...document.querySelectorAll('.banner-text')].some((e) => e.textContent === arguments[0])",
        "Restart to apply: Memory for containers."),
      "the restart notice");
    await located(driver, ".res-apply:disabled");

    // Install: the program starts the installer and ends, and its window and the driver's session
    // go with it. The click is made by the page after the script has returned, and the session
    // ending meanwhile is expected: the launcher's record tells what happened.
    await click(".settings-tab[data-tab=general]");
    await located(driver, ".updates-install");
    await driver.executeScript("setTimeout(() => document.querySelector('.updates-install').click(), 0)").catch(() => {});
    await waitFor(() => existsSync(join(m.dir, "launched.args")), "the launcher to be started");
    const [program, ...args] = readFileSync(join(m.dir, "launched.args"), "utf8").trim().split("\n");
    assert.deepEqual(args, ["/S", "/UPDATE"]);
    assert.match(program, /installer\.exe$/);
    assert.equal(readFileSync(join(m.dir, "launched.bytes"), "utf8"), INSTALLER);
    await waitFor(() => !programRuns(stack.box.root), "the program to end after starting the installer");
    // The session ended with the program: nothing is left to quit.
    stack.driver = undefined;
  } finally {
    await stack?.stop();
    server.close();
    rmSync(m.dir, { recursive: true, force: true });
  }
});
