// The Docker context over the real engine: the stand-in supervisor on the default data root in
// front of the engine helper, the real program started as on a fresh home, and (where it is
// installed) the real docker command-line program reaching the engine through the context the
// program installed.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { readFileSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { bin, exited, freePort, sandbox, startEngine, waitFor } from "./stack.mjs";

const app = process.env.PEMROW_APP;
const hasDocker = spawnSync("docker", ["--version"]).status === 0;

test("on a fresh home the program installs and selects the pemrow context, which the docker CLI uses; another root installs none",
  async (t) => {
    const box = sandbox();
    // Nothing of the user's own points the docker CLI elsewhere.
    for (const name of ["DOCKER_HOST", "DOCKER_CONTEXT", "DOCKER_CONFIG"]) delete box.env[name];
    const docker = (...args) => spawnSync("docker", args, { env: box.env, encoding: "utf8" });
    const socket = join(box.dir, "engine.sock");
    const engine = startEngine(socket, await freePort(), box.env, []);
    const programs = [];
    try {
      assert.equal(await engine.ready, "ready");
      // The default data root: no --root anywhere.
      assert.equal(spawnSync(join(bin, "pemrow"), ["init"], { env: box.env }).status, 0);
      const supervisor = ["--engine", `unix://${socket}`, "--start"];
      programs.push(spawn(join(bin, "pemrow-supervisor"), supervisor, { env: box.env, stdio: "inherit" }));
      // Another root's instance starts first; had it checked its context, that would be installed
      // by the time the default root's is.
      programs.push(spawn(app, ["--root", box.root, "--background"], { env: box.env, stdio: "inherit" }));
      programs.push(spawn(app, ["--background"], { env: box.env, stdio: "inherit" }));

      // The supervisor's program reads the context back: in place, pointing at the root's docker pipe,
      // and selected.
      const status = () =>
        JSON.parse(spawnSync(join(bin, "pemrow"), ["context", "status", "--json"], { env: box.env, encoding: "utf8" }).stdout);
      await waitFor(() => status().current, "the pemrow context to be selected");
      assert.equal(status().host, status().endpoint);
      const contexts = join(box.env.HOME, ".docker", "contexts", "meta");
      const installed = readdirSync(contexts).map((hash) =>
        JSON.parse(readFileSync(join(contexts, hash, "meta.json"), "utf8")).Name);
      assert.deepEqual(installed, ["pemrow"]);
      if (!hasDocker) {
        t.diagnostic("the docker command-line program is not installed: its part is left out");
        return;
      }
      assert.equal(docker("context", "show").stdout.trim(), "pemrow");
      let names = [];
      await waitFor(() => {
        const listed = docker("--context", "pemrow", "ps", "--format", "{{.Names}}");
        names = listed.stdout.trim().split("\n").sort();
        return listed.status === 0 && names.includes("loose");
      }, "docker --context pemrow ps to list the engine's containers");
      assert.deepEqual(names, ["loose", "shop-db-1", "shop-web-1"]);
    } finally {
      for (const child of programs.reverse()) {
        child.kill();
        await exited(child);
      }
      await engine.stop();
      rmSync(box.dir, { recursive: true, force: true });
    }
  });
