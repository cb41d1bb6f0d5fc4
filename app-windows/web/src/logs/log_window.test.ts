import assert from "node:assert/strict";
import { test } from "node:test";
import { atBottom, logWindow, selectionRange } from "./log_window.ts";

test("the window of rows follows the scroll and the dropped lines", () => {
  assert.deepEqual(logWindow(400, 0, 0, true), { follow: true, from: 0, count: 65 });
  assert.deepEqual(logWindow(400, 1000, 500, false), { follow: false, from: 542, count: 65 });
  assert.deepEqual(logWindow(401, 16, 0, false), { follow: false, from: 0, count: 66 });
  assert.equal(atBottom(992, 400, 1400), true);
  assert.equal(atBottom(991, 400, 1400), false);
  assert.deepEqual(selectionRange(9, 3), { from: 3, to: 9 });
  assert.equal(selectionRange(null, 3), null);
});
