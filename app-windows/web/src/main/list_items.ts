// The flat item list behind the virtual container list: each project is a card made of a header
// slice and one slice per row, the containers of no project follow under their own heading.
import type { ContainerGroupVM, ContainerListVM, ContainerRowVM } from "../view_models/containers";

export type ListItem =
  | { kind: "gap"; key: string; height: number }
  | { kind: "group"; key: string; height: number; group: ContainerGroupVM }
  | { kind: "other"; key: string; height: number }
  | { kind: "row"; key: string; height: number; row: ContainerRowVM; position: "middle" | "bottom"; first: boolean };

export const HEIGHTS = { gap: 12, group: 52, other: 40, row: 52 } as const;

function pushRows(items: ListItem[], prefix: string, rows: ContainerRowVM[]) {
  rows.forEach((row, i) => {
    items.push({
      kind: "row",
      key: `${prefix}:${row.id}`,
      height: HEIGHTS.row,
      row,
      position: i === rows.length - 1 ? "bottom" : "middle",
      first: i === 0,
    });
  });
}

export function buildListItems(vm: Pick<ContainerListVM, "groups" | "other">): ListItem[] {
  const items: ListItem[] = [];
  vm.groups.forEach((group, i) => {
    if (i > 0) items.push({ kind: "gap", key: `gap:${group.project}`, height: HEIGHTS.gap });
    items.push({ kind: "group", key: `group:${group.project}`, height: HEIGHTS.group, group });
    if (!group.collapsed) pushRows(items, group.project, group.rows);
  });
  if (vm.other.length > 0) {
    if (items.length > 0) items.push({ kind: "gap", key: "gap:other", height: HEIGHTS.gap });
    items.push({ kind: "other", key: "other", height: HEIGHTS.other });
    pushRows(items, "other", vm.other);
  }
  return items;
}

export interface ListLayout {
  offsets: number[];
  total: number;
}

export function layoutItems(items: { height: number }[]): ListLayout {
  const offsets = new Array<number>(items.length);
  let top = 0;
  for (let i = 0; i < items.length; i++) {
    offsets[i] = top;
    top += items[i].height;
  }
  return { offsets, total: top };
}
