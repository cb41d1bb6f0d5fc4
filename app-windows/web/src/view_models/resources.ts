// The resource pages' views (events `resources:images`, `resources:volumes`, `resources:networks`
// and `resources:pull`, and the replies of `resources_snapshot`) and the sheet requests of
// `resources:sheet`, as the native resources state writes them.
import type { StateRole } from "./common";

export type ListPageName = "images" | "volumes" | "networks";

export interface ResourceChipVM {
  id: string;
  title: string;
  dot: StateRole | null;
  count: number | null;
}

export interface SortOptionVM {
  id: string;
  title: string;
}

export interface BadgeVM {
  text: string;
  role: StateRole | null;
}

export interface ResourceItemVM {
  id: string;
  title: string;
  subtitle: string;
  subtitle_mono: boolean;
  more: string | null;
  badges: BadgeVM[];
  metric: string;
  age: string;
  selected: boolean;
  removable: boolean;
  remove_target: string;
}

export interface ResourcePageVM {
  search: string;
  placeholder: string;
  filter: string;
  chips: ResourceChipVM[];
  sort: string;
  sort_label: string;
  sorts: SortOptionVM[];
  loading: boolean;
  failed: { title: string; message: string } | null;
  empty: { title: string; body: string; filtered: boolean } | null;
  items: ResourceItemVM[];
}

export type PullPhase = "idle" | "pulling" | "done" | "failed" | "cancelled";

export interface PullVM {
  phase: PullPhase;
  fraction: number | null;
  status: string;
  error: string | null;
}

export type SheetKind = "pull" | "remove" | "prune" | "create";

export interface SheetRequest {
  sheet: SheetKind;
  page: string;
  target: string;
}

// The confirmation of a removal (`resources_removal`): `force` labels the force box, when offered.
export interface RemoveConfirmVM {
  title: string;
  text: string;
  force: string | null;
  confirm: string;
}

export interface PruneOptions {
  all: boolean;
  until: string;
  labels: string;
}

// The confirmation of a prune for its options (`resources_prune_sheet`).
export interface PruneConfirmVM {
  title: string;
  text: string;
  all: string | null;
  until: boolean;
  confirm: string;
}
