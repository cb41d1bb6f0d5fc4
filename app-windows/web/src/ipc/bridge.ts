// Thin wrappers over the window shell's page bridge: commands with promised replies, named events,
// and ordered channels. Outside the program (a plain browser) commands fail and events never come.

interface HostHandler {
  postMessage(message: string): Promise<unknown>;
}

interface Receiver {
  event(name: string, payload: unknown): void;
  channel(id: number, seq: number, payload: unknown, closing: boolean): void;
  drag(event: DragDropEvent): boolean;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { pemrow?: HostHandler } };
    __PEMROW_IPC__?: Receiver;
  }
}

const host: HostHandler | undefined =
  typeof window !== "undefined" ? window.webkit?.messageHandlers?.pemrow : undefined;

export const insideHost: boolean = host !== undefined;

const NOT_INSIDE = "not running inside Pemrow";

// Errors thrown by page handlers must not stop delivery; they surface after it.
function raiseLater(error: unknown): void {
  setTimeout(() => {
    throw error;
  }, 0);
}

async function post(message: object): Promise<unknown> {
  if (!host) throw new Error(NOT_INSIDE);
  const text = await host.postMessage(JSON.stringify(message));
  const reply = JSON.parse(String(text)) as { ok?: unknown; err?: string };
  if (reply.err !== undefined) throw reply.err;
  return reply.ok;
}

export type RawArgs = Uint8Array | ArrayBuffer;

export interface RawOptions {
  headers?: Record<string, string>;
}

// Sends a command. A raw body (terminal keystrokes) goes as the bytes of a request of its own;
// every other command goes as a JSON object of arguments. Failures reject with the handler's text.
export async function command<T = unknown>(
  name: string,
  args: Record<string, unknown> | RawArgs = {},
  options: RawOptions = {},
): Promise<T> {
  if (!host) throw new Error(NOT_INSIDE);
  if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
    // The headers also ride in the query: the desktop shell's scheme handler may not see them.
    const query = options.headers ? `?${new URLSearchParams(options.headers)}` : "";
    const response = await fetch(`/ipc/${encodeURIComponent(name)}${query}`, {
      method: "POST",
      // The bytes themselves: WebKitGTK's custom scheme does not survive a Blob body.
      body: (args instanceof ArrayBuffer ? new Uint8Array(args) : args) as BodyInit,
      headers: options.headers,
    });
    const text = await response.text();
    if (!response.ok) throw text;
    return JSON.parse(text) as T;
  }
  return (await post({ kind: "invoke", cmd: name, args })) as T;
}

type Handler = (payload: unknown) => void;
const listeners = new Map<string, Set<Handler>>();

// Follows an event; resolves once the native side knows, so a state fetched afterwards misses no
// change. The returned function stops delivery.
export async function subscribe<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  if (!host) return () => {};
  const wrapped: Handler = (payload) => handler(payload as T);
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(wrapped);
  await post({ kind: "listen", event });
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    set!.delete(wrapped);
    if (set!.size === 0) listeners.delete(event);
    post({ kind: "unlisten", event }).catch(() => {});
  };
}

// A step of a drag of files from the desktop over this window, as the shell reports it. Positions
// are in physical pixels from the web view's top left corner.
export type DragDropEvent =
  | { type: "enter" | "over"; position: { x: number; y: number } }
  | { type: "drop"; position: { x: number; y: number }; paths: string[] }
  | { type: "leave" };

// Answers whether the page takes the drag at this point (for `drop`: whether it took the drop);
// the shell tells the drag's source so, and the desktop shows the drop as refused elsewhere.
export type DragDropHandler = (event: DragDropEvent) => boolean;
const dragListeners = new Set<DragDropHandler>();

// Follows the drags of files over this window. The returned function stops delivery.
export async function onDragDrop(handler: DragDropHandler): Promise<() => void> {
  if (!host) return () => {};
  const own = (event: DragDropEvent) => handler(event);
  dragListeners.add(own);
  return () => dragListeners.delete(own);
}

// An ordered channel: the native side numbers its messages from 0, and they are handed over
// strictly in that order, early ones held back until the gap is filled.
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  private next = 0;
  private held = new Map<number, { payload: unknown; closing: boolean }>();

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    channels.set(this.id, this);
  }

  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }

  receive(seq: number, payload: unknown, closing: boolean): void {
    if (seq < this.next) return;
    this.held.set(seq, { payload, closing });
    const errors: unknown[] = [];
    for (let item = this.held.get(this.next); item; item = this.held.get(this.next)) {
      this.held.delete(this.next);
      this.next += 1;
      if (item.closing) {
        channels.delete(this.id);
        break;
      }
      try {
        this.onmessage(item.payload as T);
      } catch (error) {
        errors.push(error);
      }
    }
    errors.forEach(raiseLater);
  }
}

let nextChannelId = 1;
const channels = new Map<number, Channel<any>>();

// An ordered channel of raw byte messages (a terminal's output). The page pulls what the native side
// has queued, one request at a time, and gets the messages back to back, each behind its length
// (four bytes, little-endian); each message goes to the handler whole, as a view of the reply. A
// handler that returns a promise holds the next pull until it settles, so a slow consumer makes the
// native side wait instead of anything piling up. The pulls end when the native side closes the
// channel or drops it (a refused command), or when `stop` is called.
export class ByteChannel {
  readonly id: number;
  onmessage: (message: Uint8Array) => void | Promise<void>;
  private stopped = false;
  private pulling = false;

  constructor(onmessage: (message: Uint8Array) => void | Promise<void> = () => {}) {
    this.id = nextByteChannelId++;
    this.onmessage = onmessage;
  }

  toJSON(): { __bytes__: number } {
    return { __bytes__: this.id };
  }

  // Starts pulling; call once the command that took the channel has been answered.
  start(): void {
    if (this.pulling) return;
    this.pulling = true;
    this.pull().catch(raiseLater);
  }

  stop(): void {
    this.stopped = true;
  }

  private async pull(): Promise<void> {
    for (let n = 0; !this.stopped; n++) {
      let body: ArrayBuffer;
      try {
        const response = await fetch(`/ipc-bytes/${this.id}?n=${n}`, { cache: "no-store" });
        if (response.status !== 200) return;
        body = await response.arrayBuffer();
      } catch {
        return;  // the page is going away
      }
      const bytes = new Uint8Array(body);
      const view = new DataView(body);
      let held: Promise<void> | void = undefined;
      for (let at = 0; at + 4 <= bytes.length && !this.stopped; ) {
        const length = view.getUint32(at, true);
        const message = bytes.subarray(at + 4, at + 4 + length);
        at += 4 + length;
        try {
          held = this.onmessage(message) ?? held;
        } catch (error) {
          raiseLater(error);
        }
      }
      if (held) await held.catch(raiseLater);
    }
  }
}

let nextByteChannelId = 1;

if (typeof window !== "undefined") {
  window.__PEMROW_IPC__ = {
    event(name, payload) {
      for (const handler of [...(listeners.get(name) ?? [])]) {
        try {
          handler(payload);
        } catch (error) {
          raiseLater(error);
        }
      }
    },
    channel(id, seq, payload, closing) {
      channels.get(id)?.receive(seq, payload, closing);
    },
    // Every listener hears every step; the drag is taken when one of them takes it.
    drag(event) {
      let taken = false;
      for (const handler of [...dragListeners]) {
        try {
          taken = handler(event) === true || taken;
        } catch (error) {
          raiseLater(error);
        }
      }
      return taken;
    },
  };
}
