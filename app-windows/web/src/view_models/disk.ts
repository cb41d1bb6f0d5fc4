// The disk page's view (event `resources:disk` and the reply of `resources_snapshot`), as the
// native resources state writes it.

export type DiskKind = "images" | "containers" | "volumes" | "build";

export interface DiskRowVM {
  kind: DiskKind;
  title: string;
  total: number;
  active: number;
  size: number;
  size_text: string;
  reclaimable_text: string;
}

export interface CardVM {
  label: string;
  value: string;
  detail: string;
}

export interface DiskPageVM {
  label: string;
  total: string;
  rows: DiskRowVM[] | null;
  header: { kind: string; total: string; active: string; size: string; reclaimable: string };
  updated: string | null;
  updated_help: string | null;
  error: string | null;
  unavailable: string;
  loading: boolean;
  note: string | null;
  data_disk: CardVM;
  host_free: CardVM;
  refresh: string;
  refresh_help: string;
}
