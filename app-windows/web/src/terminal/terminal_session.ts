// One page-side terminal session per container: the emulator widget with its screen and
// scrollback, and the two ordered channels that carry the shell's bytes and the status line from
// the native side. A session outlives the tab: it is detached from the page, never thrown away,
// until the native side says its shell is gone.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal, type ITheme } from "@xterm/xterm";
import { createSignal } from "solid-js";
import { ByteChannel, Channel, command, insideHost } from "../ipc";

export interface TerminalStatusVM {
  shell: string;
  status: string;
  role: string;
  error: boolean;
  active: boolean;
  connected: boolean;
  gone: boolean;
}

export interface TerminalOpenReply {
  opened: boolean;
  runningNames: string[];
}

export interface TerminalShowReply {
  exists: boolean;
  discarded: string[];
}

const THEME_KEYS: [keyof ITheme, string][] = [
  ["background", "--terminal-bg"], ["foreground", "--terminal-fg"], ["cursor", "--terminal-cursor"],
  ["cursorAccent", "--terminal-bg"], ["selectionBackground", "--terminal-selection"],
  ["black", "--terminal-ansi-0"], ["red", "--terminal-ansi-1"], ["green", "--terminal-ansi-2"],
  ["yellow", "--terminal-ansi-3"], ["blue", "--terminal-ansi-4"], ["magenta", "--terminal-ansi-5"],
  ["cyan", "--terminal-ansi-6"], ["white", "--terminal-ansi-7"], ["brightBlack", "--terminal-ansi-8"],
  ["brightRed", "--terminal-ansi-9"], ["brightGreen", "--terminal-ansi-10"], ["brightYellow", "--terminal-ansi-11"],
  ["brightBlue", "--terminal-ansi-12"], ["brightMagenta", "--terminal-ansi-13"], ["brightCyan", "--terminal-ansi-14"],
  ["brightWhite", "--terminal-ansi-15"],
];

// Each custom property resolved to a concrete colour through a hidden element.
export function terminalTheme(): ITheme {
  const probe = document.createElement("span");
  probe.style.display = "none";
  document.body.appendChild(probe);
  const theme: Record<string, string> = {};
  for (const [key, property] of THEME_KEYS) {
    probe.style.color = `var(${property})`;
    theme[key] = getComputedStyle(probe).color;
  }
  probe.remove();
  return theme as ITheme;
}

const encoder = new TextEncoder();

// Output the widget holds unparsed beyond which the next pull of output waits until it has fallen
// back: a shell that writes faster than the widget draws is slowed, not buffered, and what it writes
// meanwhile comes in one large pull instead of many small ones.
const PENDING_LIMIT = 256 << 10;

// The most bytes one input request carries: the shell refuses a request body over 1 MiB, so a large
// paste goes in pieces of this size, one request at a time.
const INPUT_PIECE = 512 << 10;

export class TerminalSession {
  readonly id: string;
  readonly term: Terminal;
  readonly element: HTMLDivElement;
  readonly fit = new FitAddon();
  opened = false;
  started = false;
  resizeObserver: ResizeObserver | null = null;
  private output: ByteChannel | null = null;
  private pending = 0;
  private drained: (() => void) | null = null;
  // Input waiting to be sent, in the order it was typed or pasted; one request is under way at a
  // time, so nothing overtakes what came before it.
  private input: Uint8Array[] = [];
  private sending = false;
  readonly status = createSignal<TerminalStatusVM | null>(null);
  // Why input was lost while the session went on; cleared by its next status.
  readonly inputError = createSignal<string | null>(null);
  readonly title = createSignal<string | null>(null);

  constructor(id: string) {
    this.id = id;
    this.element = document.createElement("div");
    this.element.className = "terminal-screen";
    const font = getComputedStyle(document.documentElement).getPropertyValue("--font-mono").trim();
    this.term = new Terminal({
      fontFamily: font || "monospace",
      fontSize: 12,
      cursorStyle: "block",
      cursorInactiveStyle: "outline",
      cursorBlink: false,
      scrollback: 10000,
      allowProposedApi: false,
      theme: terminalTheme(),
    });
    this.term.loadAddon(this.fit);
    this.term.onData((data) => this.send(encoder.encode(data)));
    this.term.onBinary((data) => this.send(Uint8Array.from(data, (c) => c.charCodeAt(0) & 0xff)));
    this.term.onTitleChange((title) => this.title[1](title === "" ? null : title));
    this.term.onResize(({ rows, cols }) => {
      if (this.started) command("terminal_resize", { id: this.id, rows, cols }).catch(() => {});
    });
    this.term.attachCustomKeyEventHandler((e) => this.key(e));
  }

  get registered(): boolean {
    return this.started;
  }

  private key(e: KeyboardEvent): boolean {
    const k = e.key.toLowerCase();
    if (e.ctrlKey && !e.shiftKey && !e.altKey && k === "q") return false;
    if (e.type !== "keydown" || e.altKey || e.metaKey) return true;
    const copy = (e.ctrlKey && e.shiftKey && k === "c") || (e.ctrlKey && !e.shiftKey && e.key === "Insert");
    const paste = (e.ctrlKey && e.shiftKey && k === "v") || (e.shiftKey && !e.ctrlKey && e.key === "Insert");
    if (!copy && !paste) return true;
    e.preventDefault();
    if (copy) {
      const text = this.term.getSelection();
      if (text) command("terminal_copy", { text }).catch(() => {});
    } else {
      command<string>("terminal_paste")
        .then((text) => {
          if (text) this.term.paste(text);
        })
        .catch(() => {});
    }
    return false;
  }

  async attach(host: HTMLElement): Promise<TerminalOpenReply> {
    host.appendChild(this.element);
    this.resizeObserver = new ResizeObserver(() => this.refit());
    this.resizeObserver.observe(host);
    if (!this.opened) {
      this.opened = true;
      await document.fonts.load("12px 'JetBrains Mono'").catch(() => {});
      this.term.open(this.element);
    }
    this.refit();
    this.term.focus();
    if (this.started) return { opened: true, runningNames: [] };
    return this.start();
  }

  detach(): void {
    this.resizeObserver?.disconnect();
    this.resizeObserver = null;
    this.element.remove();
  }

  refit(): void {
    if (!this.element.isConnected || this.element.clientWidth <= 0) return;
    try {
      this.fit.fit();
    } catch {
      // a widget without a renderer yet cannot measure itself
    }
  }

  async start(): Promise<TerminalOpenReply> {
    if (!insideHost) return { opened: false, runningNames: [] };
    const output = new ByteChannel((bytes) => this.write(bytes));
    const status = new Channel<TerminalStatusVM>((message) => {
      if (message.gone) discardTerminalSession(this.id);
      else {
        this.inputError[1](null);
        this.status[1](message);
      }
    });
    const reply = await command<TerminalOpenReply>("terminal_open", {
      id: this.id, rows: this.term.rows, cols: this.term.cols, output, status,
    });
    this.started = reply.opened;
    if (reply.opened) {
      this.output = output;
      output.start();
    }
    return reply;
  }

  private write(bytes: Uint8Array): Promise<void> | void {
    this.pending += bytes.length;
    this.term.write(bytes, () => {
      this.pending -= bytes.length;
      if (this.pending <= PENDING_LIMIT) this.release();
    });
    if (this.pending > PENDING_LIMIT) return new Promise((resolve) => (this.drained = resolve));
  }

  private release(): void {
    const drained = this.drained;
    this.drained = null;
    drained?.();
  }

  send(bytes: Uint8Array): void {
    if (!this.started || bytes.length === 0) return;
    this.input.push(bytes);
    if (!this.sending) void this.sendQueued();
  }

  // Keys typed while a request is under way go together in the next one. After a refused request
  // the rest of what was queued then is dropped: sent on, it would reach the shell with a gap.
  private async sendQueued(): Promise<void> {
    this.sending = true;
    while (this.input.length > 0 && this.started) {
      const piece = this.nextPiece();
      try {
        await command("terminal_input", piece, { headers: { "x-terminal": this.id } });
      } catch (error) {
        this.input = [];
        // A session that has ended says so in its status; only a live one reports the loss.
        if (this.started && terminalSessions.get(this.id) === this && (this.status[0]()?.active ?? true)) {
          this.inputError[1](error instanceof Error ? error.message : String(error));
        }
      }
    }
    this.sending = false;
  }

  private nextPiece(): Uint8Array {
    const first = this.input[0];
    if (first.length > INPUT_PIECE) {
      this.input[0] = first.subarray(INPUT_PIECE);
      return first.subarray(0, INPUT_PIECE);
    }
    let size = 0;
    let count = 0;
    while (count < this.input.length && size + this.input[count].length <= INPUT_PIECE) size += this.input[count++].length;
    const parts = this.input.splice(0, count);
    if (parts.length === 1) return parts[0];
    const piece = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      piece.set(part, at);
      at += part.length;
    }
    return piece;
  }

  clear(): void {
    this.term.clear();
    this.send(new Uint8Array([12]));
  }

  disconnect(): void {
    command("terminal_close", { id: this.id }).catch(() => {});
  }

  reconnect(): void {
    this.title[1](null);
    command("terminal_reconnect", { id: this.id }).catch(() => {});
    this.term.focus();
  }

  applyTheme(): void {
    this.term.options.theme = terminalTheme();
  }

  dispose(): void {
    this.output?.stop();
    this.release();
    this.detach();
    this.term.dispose();
  }
}

export const terminalSessions = new Map<string, TerminalSession>();
const [version, setVersion] = createSignal(0);
export const sessionsVersion = version;

export function discardTerminalSession(id: string): void {
  const session = terminalSessions.get(id);
  if (!session) return;
  terminalSessions.delete(id);
  session.dispose();
  setVersion(version() + 1);
}

export async function findTerminalSession(id: string, running: boolean): Promise<TerminalSession | null> {
  const reply: TerminalShowReply = insideHost
    ? await command<TerminalShowReply>("terminal_show", { id })
    : { exists: false, discarded: [] };
  for (const other of reply.discarded) discardTerminalSession(other);
  const known = terminalSessions.get(id);
  if (known && (reply.exists || !known.started)) return known;
  if (known) discardTerminalSession(id);
  if (!running) return null;
  const session = new TerminalSession(id);
  terminalSessions.set(id, session);
  return session;
}

// Colours follow the desktop's scheme, contrast and forced colours.
if (typeof window !== "undefined" && window.matchMedia) {
  for (const query of ["(prefers-color-scheme: dark)", "(prefers-contrast: more)", "(forced-colors: active)"]) {
    window.matchMedia(query).addEventListener("change", () => {
      for (const session of terminalSessions.values()) session.applyTheme();
    });
  }
}
