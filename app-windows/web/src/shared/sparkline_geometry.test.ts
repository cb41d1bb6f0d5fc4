import { test } from "node:test";
import assert from "node:assert/strict";
import { sparklineSegments } from "./sparkline_geometry";

const ring = (samples: (number | null)[], scale_max = 100) => ({ samples, scale_max });
const tenOf = (v: number) => Array.from({ length: 10 }, () => v);
const xs = (points: string) => points.split(" ").map((p) => Number(p.split(",")[0]));
const ys = (points: string) => points.split(" ").map((p) => Number(p.split(",")[1]));

test("nothing is drawn below ten measured samples", () => {
  assert.deepEqual(sparklineSegments(null, 56, 18), []);
  assert.deepEqual(sparklineSegments(ring([...tenOf(5).slice(1), null, null]), 56, 18), []);
  assert.equal(sparklineSegments(ring(tenOf(5)), 56, 18).length, 1);
});

test("samples are right-aligned: ten samples take the rightmost nine steps", () => {
  const [seg] = sparklineSegments(ring(tenOf(50)), 59, 18);
  assert.equal(seg.kind, "line");
  if (seg.kind !== "line") return;
  const x = xs(seg.points);
  assert.equal(x[0], 50);
  assert.equal(x[x.length - 1], 59);
  assert.ok(seg.area.endsWith("59,18 50,18"), seg.area);
});

test("nulls split the line, and a lone sample between nulls is a dot", () => {
  const samples = [...tenOf(10), null, 20, null, ...tenOf(30)];
  const segs = sparklineSegments(ring(samples), 118, 18);
  assert.deepEqual(segs.map((s) => s.kind), ["line", "dot", "line"]);
});

test("values map onto the scale and clip at the top; a scale of 0 still draws", () => {
  const [seg] = sparklineSegments(ring([...tenOf(50), 0, 200]), 59, 18);
  if (seg.kind !== "line") throw new Error("expected a line");
  const y = ys(seg.points);
  assert.equal(y[0], 9); // half the scale: 1 + 16 * 0.5
  assert.equal(y[10], 17); // zero at the bottom margin
  assert.equal(y[11], 1); // twice the scale clipped to the top margin
  const flat = sparklineSegments(ring(tenOf(0), 0), 59, 18);
  assert.equal(flat.length, 1);
});
