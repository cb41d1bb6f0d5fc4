// The ports page's view (event `resources:ports` and the reply of `resources_snapshot`), as the
// native resources state writes it.
import type { StateRole } from "./common";

export interface PortsFilterChipVM {
  id: string;
  title: string;
  count: number | null;
  globe: boolean;
}

export interface ChipClickVM {
  kind: "open" | "copy";
  value: string;
}

export interface PortLinkVM {
  port: string;
  bind: string;
  remote: boolean;
  help: string;
  click: ChipClickVM;
}

export interface PortsRowVM {
  id: string;
  title: string;
  subtitle: string;
  compact_line: string;
  dot: StateRole;
  status: string;
  chips: PortLinkVM[];
  more: string | null;
  more_remote: boolean;
  more_help: string | null;
  remote: boolean;
  selected: boolean;
  stop_help: string;
}

export interface WorktreeVM {
  title: string;
  branch: string | null;
  path: string | null;
  rows: PortsRowVM[];
}

export interface PortsGroupVM {
  id: string;
  kind: string;
  title: string;
  meta: string;
  count: string;
  exposed: string | null;
  exposed_help: string;
  collapsed: boolean;
  show_worktrees: boolean;
  worktrees: WorktreeVM[];
  rows: PortsRowVM[];
}

export interface PortsPageVM {
  filter: string;
  search: string;
  placeholder: string;
  chips: PortsFilterChipVM[];
  groups: PortsGroupVM[];
  empty: { title: string; body: string | null; filtered: boolean } | null;
  note: string;
  stop_all: string;
  stop_all_help: string;
  stop_all_enabled: boolean;
  clear_filters: string;
}
