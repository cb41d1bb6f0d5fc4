import { test } from "node:test";
import assert from "node:assert/strict";
import { shortcutAction, type KeyLike } from "./shortcut_table";

const key = (k: string, code: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  key: k, code, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods,
});

test("shortcut table", () => {
  const cases: [KeyLike, string | null][] = [
    [key("Escape", "Escape"), "close"],
    [key("Escape", "Escape", { shiftKey: true }), null],
    [key("q", "KeyQ"), null],
    [key("S", "KeyS", { ctrlKey: true, shiftKey: true }), "stopAllContainers"],
    [key("s", "KeyS", { ctrlKey: true }), null],
    [key("k", "KeyK", { ctrlKey: true }), "search"],
    [key("K", "KeyK", { ctrlKey: true, shiftKey: true }), null],
    [key("o", "KeyO", { ctrlKey: true }), "open"],
    [key("q", "KeyQ", { ctrlKey: true }), "quit"],
    [key("q", "KeyQ", { ctrlKey: true, altKey: true }), null],
    [key("q", "KeyQ", { ctrlKey: true, metaKey: true }), null],
    [key(",", "Comma", { ctrlKey: true }), "settings"],
    [key(";", "Comma", { ctrlKey: true }), "settings"],
    // an AZERTY keyboard: the physical Q key types "a", the A key types "q"
    [key("a", "KeyQ", { ctrlKey: true }), "quit"],
    [key("й", "KeyQ", { ctrlKey: true }), "quit"],
    [key("Escape", "Escape", { ctrlKey: true }), null],
  ];
  for (const [event, want] of cases) {
    assert.equal(shortcutAction(event), want, JSON.stringify(event));
  }
});
