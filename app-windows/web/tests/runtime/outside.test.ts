// Outside the program (no host bridge) commands fail with the fixed text and events never come.
import assert from "node:assert/strict";
import { test } from "node:test";
import { command, insideHost, subscribe } from "../../src/ipc/bridge.ts";

test("outside the host", async () => {
  assert.equal(insideHost, false);
  await assert.rejects(command("language"), { message: "not running inside Pemrow" });
  const stop = await subscribe("language", () => assert.fail("no event outside the host"));
  stop();
});
