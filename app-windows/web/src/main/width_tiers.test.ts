import { test } from "node:test";
import assert from "node:assert/strict";
import { chipsCompact, showSortLabel, tierColumns, widthTier } from "./width_tiers";
import { draggedDetailWidth, draggedSidebarWidth } from "./pane_widths";
import { parseMountLine } from "./mount_line";
import { SnapshotGuard } from "./snapshot_guard";

test("width tiers and the narrow forms of the filter row", () => {
  const cases: [number, string, boolean, boolean][] = [
    [800, "regular", false, true],
    [596, "regular", false, true],
    [595, "compact", false, true],
    [559, "compact", true, true],
    [519, "compact", true, false],
    [516, "compact", true, false],
    [515, "tight", true, false],
  ];
  for (const [w, tier, compactChips, sortLabel] of cases) {
    assert.equal(widthTier(w), tier, `tier at ${w}`);
    assert.equal(chipsCompact(w), compactChips, `chips at ${w}`);
    assert.equal(showSortLabel(w), sortLabel, `sort label at ${w}`);
  }
  assert.deepEqual(tierColumns("tight"), { status: 92, ports: 66, metrics: 56, chevron: 24 });
});

test("dragged pane widths stay in their limits", () => {
  assert.equal(draggedSidebarWidth(230, 500), 280);
  assert.equal(draggedSidebarWidth(230, -500), 200);
  assert.equal(draggedSidebarWidth(230, 20), 250);
  assert.equal(draggedDetailWidth(440, 500), 380);
  assert.equal(draggedDetailWidth(440, -60), 500);
  assert.equal(draggedDetailWidth(440, -500), 560);
});

test("mount lines split into destination, source and read-only", () => {
  assert.deepEqual(parseMountLine("/data → /srv/x (ro)"), { dest: "/data", src: "/srv/x", readOnly: true });
  assert.deepEqual(parseMountLine("/data → vol"), { dest: "/data", src: "vol", readOnly: false });
  assert.deepEqual(parseMountLine("/tmp"), { dest: "/tmp", src: "", readOnly: false });
  assert.deepEqual(parseMountLine("/a → b → c"), { dest: "/a", src: "b", readOnly: false });
});

test("a snapshot member loses to an event of its name that arrived after the request", () => {
  const g = new SnapshotGuard();
  g.saw("containers"); // before the request: does not count
  g.begin();
  g.saw("inspector");
  assert.equal(g.accepts("inspector"), false);
  assert.equal(g.accepts("containers"), true);
  g.end();
  assert.equal(g.accepts("inspector"), true);
});
