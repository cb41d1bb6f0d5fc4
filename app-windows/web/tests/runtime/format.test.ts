// The runtime's text rules: template rendering, plural categories, decimal commas and lists.
import assert from "node:assert/strict";
import { test } from "node:test";
import { joinList, pluralCategory, renderTemplate } from "../../src/ipc/format.ts";

const count = { count: { forms: { one: "Stop %lld container?", other: "Stop %lld containers?" } } };

test("plural categories by locale", () => {
  const cases: Array<[string, number, string]> = [
    ["en-US", 1, "one"], ["en-US", -1, "one"], ["en-US", 0, "other"], ["en-US", 1.5, "other"], ["en-US", 2, "other"],
    ["de", 1, "one"], ["tr", 1, "one"],
    ["fr", 0, "one"], ["fr", 1.5, "one"], ["fr", 1000000, "many"], ["fr", 2, "other"], ["pt-BR", 2000000, "many"],
    ["ru", 1, "one"], ["ru", 21, "one"], ["ru", 3, "few"], ["ru", 22, "few"], ["ru", 11, "many"], ["ru", 12, "many"],
    ["ru", 25, "many"], ["ru", 1.5, "other"], ["ru", 111, "many"],
    ["ja", 1, "other"], ["ko", 1, "other"], ["zh-Hans", 1, "other"],
  ];
  for (const [locale, n, expected] of cases) assert.equal(pluralCategory(n, locale), expected, `${locale} ${n}`);
});

test("placeholders: positions, counter, percent and missing arguments", () => {
  const cases: Array<[string, unknown[], string]> = [
    ["%2$@ of %1$lld", [3, "x"], "x of 3"],
    ["%2$@ of %1$lld", [3], " of 3"],
    ["100%% of %@", ["disk"], "100% of disk"],
    ["%@ and %@", ["a", "b"], "a and b"],
    ["%1$@ %@ %@", ["a", "b"], "a a b"],
    ["%0$@|%@", ["a"], "|a"],
    ["%d items", [3.9], "3 items"],
    ["%lld", [-2.7], "-2"],
    ["%d", ["abc"], "NaN"],
    ["%d", [1e21], "1e+21"],
    ["%s/%@", [true, null], "true/null"],
    ["%x stays %@", ["a"], "%x stays a"],
    ["%.f stays", [1], "%.f stays"],
  ];
  for (const [template, args, expected] of cases) assert.equal(renderTemplate(template, args, "en-US"), expected, template);
});

test("f conversions: precision and decimal comma", () => {
  assert.equal(renderTemplate("%.2f", [3.14159], "en-US"), "3.14");
  assert.equal(renderTemplate("%.2f", [3.14159], "de"), "3,14");
  assert.equal(renderTemplate("%f", [1.5], "en-US"), "1.500000");
  assert.equal(renderTemplate("%.1f GB", [1.25], "ru"), "1,3 GB");
  assert.equal(renderTemplate("%.0f%%", [42.4], "fr"), "42%");
  assert.equal(renderTemplate("%.1f", [2], "ja"), "2.0");
});

test("plural variables render their form with the same arguments", () => {
  assert.equal(renderTemplate("%#@count@", [1], "en-US", count), "Stop 1 container?");
  assert.equal(renderTemplate("%#@count@", [2], "en-US", count), "Stop 2 containers?");
  assert.equal(renderTemplate("%1$#@count@", [], "en-US", count), "Stop  containers?");
  assert.equal(renderTemplate("%#@other@ left", [1], "en-US", count), "%#@other@ left");
  assert.equal(renderTemplate("%#@count@", [1], "en-US"), "%#@count@");
  const onlyOther = { count: { forms: { other: "%lld items" } } };
  assert.equal(renderTemplate("%#@count@", [1], "en-US", onlyOther), "1 items");
  assert.equal(renderTemplate("%#@count@", [1], "en-US", { count: { forms: {} } }), "");
  assert.equal(renderTemplate("%#@count@", ["x"], "en-US", count), "Stop NaN containers?");
});

test("lists by locale", () => {
  assert.equal(joinList([], "en-US"), "");
  assert.equal(joinList(["a"], "en-US"), "a");
  assert.equal(joinList(["a", "b"], "en-US"), "a and b");
  assert.equal(joinList(["a", "b", "c"], "en-US"), "a, b, and c");
  assert.equal(joinList(["a", "b", "c"], "de"), "a, b und c");
  assert.equal(joinList(["a", "b", "c"], "ja"), "a、b、c");
  assert.equal(joinList(["a", "b", "c"], "zh-Hans"), "a、b和c");
  assert.equal(joinList(["a", "b"], "xx"), "a and b");
});
