// The bridge wrappers against a double of the host's message handler: replies, rejections,
// listen/unlisten bookkeeping, event delivery, channel ordering, and byte channels' pulls against a
// double of the asset scheme.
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
const { ByteChannel, Channel, command, insideHost, subscribe } = await import("../../src/ipc/bridge.ts");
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

// The native side of byte channels: each pull answers with the next reply of `replies` (a list of
// messages, framed as the native side frames them, or a status), once the test lets it go.
function pullDouble(replies: Array<Uint8Array[] | number>) {
  const pulls: string[] = [];
  const gates: Array<() => void> = [];
  (globalThis as any).fetch = async (url: string) => {
    pulls.push(url);
    await new Promise<void>((go) => gates.push(go));
    const next = replies.shift() ?? 410;
    if (typeof next === "number") return new Response(null, { status: next });
    const body = new Uint8Array(next.reduce((n, m) => n + 4 + m.length, 0));
    let at = 0;
    for (const m of next) {
      new DataView(body.buffer).setUint32(at, m.length, true);
      body.set(m, at + 4);
      at += 4 + m.length;
    }
    return new Response(body, { status: 200 });
  };
  // Lets the oldest pull go, then gives the page's loop turns until it has pulled again (or a
  // number of turns that a loop with nothing to wait for never needs, when it should not).
  const release = async () => {
    const before = pulls.length;
    gates.shift()?.();
    for (let i = 0; i < 50 && pulls.length === before; i++) await new Promise((r) => setImmediate(r));
  };
  return { pulls, release };
}

test("byte channel messages reach the handler whole and unchanged, in order, one pull at a time", async () => {
  const every = Uint8Array.from({ length: 256 }, (_, i) => i);
  // "€" and "😀" cut between messages, and messages cut across pulls.
  const double = pullDouble([[every, Uint8Array.of(0x61, 0xe2, 0x82)], [Uint8Array.of(0xac, 0xf0), new Uint8Array(0)], [Uint8Array.of(0x9f, 0x98, 0x80)], 410]);
  const got: number[][] = [];
  const channel = new ByteChannel((m) => {
    got.push([...m]);
  });
  assert.deepEqual(JSON.parse(JSON.stringify({ output: channel })), { output: { __bytes__: channel.id } });
  channel.start();
  channel.start();
  for (let i = 0; i < 4; i++) await double.release();
  assert.deepEqual(got, [[...every], [0x61, 0xe2, 0x82], [0xac, 0xf0], [], [0x9f, 0x98, 0x80]]);
  assert.deepEqual(double.pulls, [0, 1, 2, 3].map((n) => `/ipc-bytes/${channel.id}?n=${n}`), "one pull at a time, ended by the 410");
});

test("a handler's promise holds the next pull until it settles; stop ends the pulls", async () => {
  const double = pullDouble([[Uint8Array.of(1)], [Uint8Array.of(2)], [Uint8Array.of(3)]]);
  let settle: () => void = () => {};
  const got: number[] = [];
  const channel = new ByteChannel((m) => {
    got.push(m[0]);
    if (m[0] === 1) return new Promise<void>((r) => (settle = r));
  });
  channel.start();
  await double.release();
  assert.deepEqual(got, [1]);
  assert.equal(double.pulls.length, 1, "no pull while the handler is busy");
  settle();
  await double.release();  // nothing to let go yet: waits for the pull that the settled promise allows
  assert.equal(double.pulls.length, 2);
  await double.release();
  assert.deepEqual(got, [1, 2]);
  assert.equal(double.pulls.length, 3);
  channel.stop();
  await double.release();
  assert.deepEqual(got, [1, 2], "nothing is handed over once stopped");
  assert.equal(double.pulls.length, 3);
});
