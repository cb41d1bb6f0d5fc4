// The translation runtime over the catalogue's real tables: fallbacks and language swaps.
import assert from "node:assert/strict";
import { test } from "node:test";
import { currentLocale, formatCount, formatText, list, setLanguage, translateText } from "../../src/ipc/translate.ts";

test("English is current at load; missing keys show as themselves", () => {
  assert.equal(currentLocale(), "en-US");
  assert.equal(translateText("no.such.key"), "no.such.key");
  assert.equal(formatText("no.such.key", [1]), "no.such.key");
});

test("plural entries win and follow the table's locale", async () => {
  assert.equal(formatCount("containers.stopAll.confirm", 1), "Stop 1 container?");
  assert.equal(formatCount("containers.stopAll.confirm", 2), "Stop 2 containers?");
  await setLanguage("ja");
  const ja1 = formatCount("containers.stopAll.confirm", 1);
  const ja2 = formatCount("containers.stopAll.confirm", 2);
  assert.equal(ja1.replace("1", "2"), ja2, "ja has one form only");
  assert.equal(list(["a", "b", "c"]), "a、b、c");
  await setLanguage("en-US");
});

test("an unknown language gives English", async () => {
  await setLanguage("xx-YY");
  assert.equal(currentLocale(), "en-US");
  assert.equal(list(["a", "b", "c"]), "a, b, and c");
});

test("messages render with arguments, English fallback rules for English texts", async () => {
  await setLanguage("de");
  assert.equal(currentLocale(), "de");
  const text = formatText("actions.engineError.unexpectedAnswer", ["x"]);
  assert.ok(text.includes("x"), text);
  await setLanguage("en-US");
  assert.equal(formatText("actions.engineError.unexpectedAnswer", ["boom"]), "Unexpected answer from the engine: boom");
});
