// The bridge wrappers against a double of the host's message handler: replies, rejections,
// listen/unlisten bookkeeping, event delivery and channel ordering.
import assert from "node:assert/strict";
import { test } from "node:test";

const sent: any[] = [];
const replies: Record<string, unknown> = { language: "de" };
(globalThis as any).window = {
  webkit: {
    messageHandlers: {
      pemrow: {
        async postMessage(text: string) {
          const message = JSON.parse(text);
          sent.push(message);
          if (message.kind !== "invoke") return JSON.stringify({ ok: null });
          if (message.cmd in replies) return JSON.stringify({ ok: replies[message.cmd] });
          return JSON.stringify({ err: `command ${message.cmd} not found` });
        },
      },
    },
  },
};
const { Channel, command, insideHost, subscribe } = await import("../../src/ipc/bridge.ts");
const receiver = (globalThis as any).window.__PEMROW_IPC__;

test("commands resolve with the reply and reject with the handler's text", async () => {
  assert.equal(insideHost, true);
  assert.equal(await command("language"), "de");
  await assert.rejects(command("nope", { a: 1 }), (error) => error === "command nope not found");
  assert.deepEqual(sent.at(-1), { kind: "invoke", cmd: "nope", args: { a: 1 } });
});

test("events reach every subscriber until it unsubscribes", async () => {
  const seen: unknown[] = [];
  const stop = await subscribe("toast", (payload) => seen.push(payload));
  assert.deepEqual(sent.at(-1), { kind: "listen", event: "toast" });
  receiver.event("toast", { text: "a", error: false });
  receiver.event("other", 1);
  stop();
  stop();
  receiver.event("toast", { text: "b", error: false });
  assert.deepEqual(seen, [{ text: "a", error: false }]);
  assert.equal(sent.filter((m) => m.kind === "unlisten").length, 1);
});

test("channel messages are handed over in sequence order, early ones held back", async () => {
  const got: unknown[] = [];
  const channel = new Channel<string>((message) => got.push(message));
  await command("language", { output: channel });
  assert.deepEqual(sent.at(-1).args, { output: { __channel__: channel.id } });
  receiver.channel(channel.id, 2, "c", false);
  receiver.channel(channel.id, 0, "a", false);
  assert.deepEqual(got, ["a"]);
  receiver.channel(channel.id, 4, null, true);
  receiver.channel(channel.id, 1, "b", false);
  assert.deepEqual(got, ["a", "b", "c"]);
  receiver.channel(channel.id, 3, "d", false);
  assert.deepEqual(got, ["a", "b", "c", "d"]);
  receiver.channel(channel.id, 5, "late", false);
  assert.deepEqual(got, ["a", "b", "c", "d"], "a closed channel delivers nothing more");
});

test("an exception in a channel handler does not stop delivery", async () => {
  const got: unknown[] = [];
  const channel = new Channel<number>((n) => {
    got.push(n);
    if (n === 0) throw new Error("handler fault");
  });
  const later: Array<() => void> = [];
  const realSetTimeout = globalThis.setTimeout;
  (globalThis as any).setTimeout = (fn: () => void) => later.push(fn);
  try {
    receiver.channel(channel.id, 1, 1, false);
    receiver.channel(channel.id, 0, 0, false);
  } finally {
    globalThis.setTimeout = realSetTimeout;
  }
  assert.deepEqual(got, [0, 1]);
  assert.equal(later.length, 1);
  assert.throws(later[0], { message: "handler fault" });
});
