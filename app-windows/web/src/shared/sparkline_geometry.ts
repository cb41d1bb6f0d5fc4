// Geometry of the usage sparklines: pure numbers in, SVG coordinate texts out, so the component
// only places them and the rules can be checked without a browser.

import type { Ring } from "../view_models/common";

export const SLOTS = 60;
export const MIN_SAMPLES = 10;

export type SparkSegment =
  | { kind: "dot"; x: number; y: number }
  | { kind: "line"; points: string; area: string };

const fixed = (v: number) => Number(v.toFixed(2)).toString();

export function sparklineSegments(ring: Ring | null | undefined, width: number, height: number): SparkSegment[] {
  if (!ring || !Array.isArray(ring.samples)) return [];
  const samples = ring.samples;
  let present = 0;
  for (const s of samples) if (typeof s === "number" && Number.isFinite(s)) present++;
  if (present < MIN_SAMPLES) return [];

  const step = width / (SLOTS - 1);
  const scale = ring.scale_max > 0 ? ring.scale_max : Number.MIN_VALUE;
  const count = samples.length;
  const xOf = (h: number) => width - (count - 1 - h) * step;
  const yOf = (s: number) => 1 + (height - 2) * (1 - Math.min(1, Math.max(0, s) / scale));

  const runs: { x: number; y: number }[][] = [];
  let run: { x: number; y: number }[] = [];
  samples.forEach((s, h) => {
    if (typeof s === "number" && Number.isFinite(s)) {
      run.push({ x: xOf(h), y: yOf(s) });
    } else if (run.length) {
      runs.push(run);
      run = [];
    }
  });
  if (run.length) runs.push(run);

  return runs.map((pts): SparkSegment => {
    if (pts.length === 1) return { kind: "dot", x: pts[0].x, y: pts[0].y };
    const line = pts.map((p) => `${fixed(p.x)},${fixed(p.y)}`).join(" ");
    const first = pts[0];
    const last = pts[pts.length - 1];
    const area = `${line} ${fixed(last.x)},${fixed(height)} ${fixed(first.x)},${fixed(height)}`;
    return { kind: "line", points: line, area };
  });
}
