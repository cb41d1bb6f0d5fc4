// A window's backdrop material and its global keyboard shortcuts.
import { command, insideHost } from "../ipc";
import { shortcutAction, type ShortcutAction } from "./shortcut_table";

export { shortcutAction };

export function applyMaterial(): void {
  if (!insideHost) return;
  command("theme_material")
    .then((reply) => {
      if (typeof reply === "string" && reply) document.documentElement.setAttribute("data-material", reply);
      else document.documentElement.removeAttribute("data-material");
    })
    .catch(() => document.documentElement.removeAttribute("data-material"));
}

export interface ShortcutHandlers {
  close?: () => void;
  search?: () => void;
}

// Escape and Ctrl+K belong to the page when it asks for them and are left alone otherwise; the
// others always go to the native side.
export function installShortcuts(handlers: ShortcutHandlers = {}): () => void {
  const onKey = (e: KeyboardEvent) => {
    const action: ShortcutAction | null = shortcutAction(e);
    if (!action) return;
    if (action === "close" || action === "search") {
      const handler = handlers[action];
      if (!handler) return;
      e.preventDefault();
      handler();
      return;
    }
    e.preventDefault();
    void command("keyboard_shortcut", { action }).catch(() => {});
  };
  window.addEventListener("keydown", onKey);
  return () => window.removeEventListener("keydown", onKey);
}
