// The Docker context over the real engine: the stand-in supervisor on the default data root in
// front of the engine helper, the real program started as on a fresh home, and the real docker
// command-line program reaching the engine through the context the program installed.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { bin, exited, freePort, sandbox, startEngine, waitFor } from "./stack.mjs";

const app = process.env.PEMROW_APP;
const hasDocker = spawnSync("docker", ["--version"]).status === 0;

test("on a fresh home the docker CLI reaches the engine through the pemrow context; another root installs none",
  { skip: !hasDocker && "the docker command-line program is not installed" }, async () => {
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
      programs.push(spawn(join(bin, "pemrow-supervisor"), ["--engine", `unix://${socket}`, "--start"], { env: box.env, stdio: "inherit" }));
      // Another root's instance starts first; had it checked its context, that would be installed
      // by the time the default root's is.
      programs.push(spawn(app, ["--root", box.root, "--background"], { env: box.env, stdio: "inherit" }));
      programs.push(spawn(app, ["--background"], { env: box.env, stdio: "inherit" }));

      await waitFor(() => docker("context", "show").stdout.trim() === "pemrow", "docker context show to say pemrow");
      let names = [];
      await waitFor(() => {
        const listed = docker("--context", "pemrow", "ps", "--format", "{{.Names}}");
        names = listed.stdout.trim().split("\n").sort();
        return listed.status === 0 && names.includes("loose");
      }, "docker --context pemrow ps to list the engine's containers");
      assert.deepEqual(names, ["loose", "shop-db-1", "shop-web-1"]);
      assert.deepEqual(docker("context", "ls", "--format", "{{.Name}}").stdout.trim().split("\n").sort(), ["default", "pemrow"]);
    } finally {
      for (const child of programs.reverse()) {
        child.kill();
        await exited(child);
      }
      await engine.stop();
      rmSync(box.dir, { recursive: true, force: true });
    }
  });
