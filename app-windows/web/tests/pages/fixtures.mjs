// View models for the page tests, recorded from the program's own presenters before the tests run
// (record_fixtures, into PEMROW_FIXTURES); a view no presenter records yet is read from this folder.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";

const local = new URL("./fixtures/", import.meta.url).pathname;
const recorded = process.env.PEMROW_FIXTURES;

export function fixture(name) {
  const file = [recorded, local].filter(Boolean).map((dir) => join(dir, `${name}.json`)).find(existsSync);
  if (!file) throw new Error(`no fixture ${name}: run record_fixtures into PEMROW_FIXTURES`);
  return JSON.parse(readFileSync(file, "utf8"));
}

// A list of n containers outside any project, each a copy of a recorded row with its own id.
export function manyRows(n) {
  const snap = fixture("snapshot");
  const template = snap.containers.other[0];
  const other = Array.from({ length: n }, (_, i) => ({ ...template, id: `c${i}`, title: `container-${i}`, selected: false }));
  return { ...snap.containers, groups: [], other };
}
