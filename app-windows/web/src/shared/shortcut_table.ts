// The window-wide keyboard shortcuts. Letters match by the produced character or by the physical
// key, so a shortcut still works on a keyboard layout whose Q key types another letter.

export type ShortcutAction = "close" | "stopAllContainers" | "search" | "open" | "quit" | "settings";

export interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

const letter = (e: KeyLike, l: string) => e.key.toLowerCase() === l || e.code === `Key${l.toUpperCase()}`;

export function shortcutAction(e: KeyLike): ShortcutAction | null {
  if (e.altKey || e.metaKey) return null;
  if (!e.ctrlKey) return e.key === "Escape" && !e.shiftKey ? "close" : null;
  if (e.shiftKey) return letter(e, "s") ? "stopAllContainers" : null;
  if (letter(e, "k")) return "search";
  if (letter(e, "o")) return "open";
  if (letter(e, "q")) return "quit";
  if (e.key === "," || e.code === "Comma") return "settings";
  return null;
}
