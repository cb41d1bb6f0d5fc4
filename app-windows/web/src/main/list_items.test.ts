import { test } from "node:test";
import assert from "node:assert/strict";
import { buildListItems, layoutItems } from "./list_items";
import { visibleWindow } from "./visible_window";
import type { ContainerGroupVM, ContainerRowVM } from "../view_models/containers";

const row = (id: string): ContainerRowVM => ({
  id, title: id, subtitle: "", dot: "running", state: "", status: "", badge: null, badgeRole: null,
  oom: false, exitCode: null, chips: [], more_ports: 0, cpu: "", mem: "", actions: [], selected: false,
});
const group = (project: string, ids: string[], collapsed = false): ContainerGroupVM => ({
  project, folder: null, dot: "running", count: "", meta: null, metaRole: null, collapsed,
  actions: [], rows: ids.map(row),
});

test("items of groups and other containers, with gaps only between cards", () => {
  const items = buildListItems({ groups: [group("a", ["1", "2"]), group("b", ["3"])], other: [row("4"), row("5"), row("6")] });
  assert.deepEqual(items.map((i) => i.key), [
    "group:a", "a:1", "a:2", "gap:b", "group:b", "b:3", "gap:other", "other", "other:4", "other:5", "other:6",
  ]);
  const rows = items.filter((i) => i.kind === "row");
  assert.deepEqual(rows.map((r) => r.kind === "row" && [r.position, r.first]), [
    ["middle", true], ["bottom", false], ["bottom", true], ["middle", true], ["middle", false], ["bottom", false],
  ]);
  const { offsets, total } = layoutItems(items);
  assert.deepEqual(offsets.slice(0, 5), [0, 52, 104, 156, 168]);
  assert.equal(total, 52 * 8 + 12 * 2 + 40);
});

test("no groups: the other heading comes first; a collapsed group is its header alone", () => {
  assert.deepEqual(buildListItems({ groups: [], other: [row("x")] }).map((i) => i.key), ["other", "other:x"]);
  const items = buildListItems({ groups: [group("a", ["1"], true), group("b", ["2"])], other: [] });
  assert.deepEqual(items.map((i) => i.key), ["group:a", "gap:b", "group:b", "b:2"]);
});

test("visible window of a thousand rows stays bounded and follows the scroll", () => {
  const items = buildListItems({ groups: [], other: Array.from({ length: 1000 }, (_, i) => row(String(i))) });
  const { offsets, total } = layoutItems(items);
  const heights = items.map((i) => i.height);
  assert.equal(total, 40 + 1000 * 52);
  const top = visibleWindow(offsets, heights, 0, 600);
  assert.deepEqual(top, { start: 0, end: 12 + 8 }); // the heading and 11 rows meet 600 px
  const mid = visibleWindow(offsets, heights, 40 + 500 * 52, 600);
  assert.equal(mid.start, 500 - 8); // the row ending exactly at the top edge still counts
  assert.equal(mid.end, 501 + 12 + 8);
  const end = visibleWindow(offsets, heights, total - 600, 600);
  assert.equal(end.end, items.length);
  assert.ok(end.end - end.start <= 12 + 16 + 1);
});
