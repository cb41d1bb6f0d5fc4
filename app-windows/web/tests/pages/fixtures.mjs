// View models for the page tests, read from the JSON the native presenters wrote.
import { readFileSync } from "node:fs";
import { join } from "node:path";

const dir = new URL("./fixtures/", import.meta.url).pathname;
export const fixture = (name) => JSON.parse(readFileSync(join(dir, `${name}.json`), "utf8"));

// A list of n containers outside any project, each a copy of a recorded row with its own id.
export function manyRows(n) {
  const snap = fixture("snapshot");
  const template = snap.containers.other[0];
  const other = Array.from({ length: n }, (_, i) => ({ ...template, id: `c${i}`, title: `container-${i}`, selected: false }));
  return { ...snap.containers, groups: [], other };
}
