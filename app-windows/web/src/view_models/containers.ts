// The main window's container list, sidebar counts and readiness view.
import type { PortChipVM, StateRole } from "./common";

export type ContainerFilter = "all" | "running" | "stopped" | "healthy" | "unhealthy";
export type ContainerSort = "name" | "status" | "created" | "cpu" | "memory";

export interface FilterCounts {
  all: number;
  running: number;
  stopped: number;
  healthy: number;
  unhealthy: number;
}

export interface EmptyVM {
  title: string;
  body: string;
  clearable: boolean;
}

export interface ContainerRowVM {
  id: string;
  title: string;
  subtitle: string;
  dot: StateRole;
  state: string;
  status: string;
  badge: string | null;
  badgeRole: StateRole | null;
  oom: boolean;
  exitCode: number | null;
  chips: PortChipVM[];
  more_ports: number;
  cpu: string;
  mem: string;
  actions: string[];
  selected: boolean;
}

export interface ContainerGroupVM {
  project: string;
  folder: string | null;
  dot: StateRole;
  count: string;
  meta: string | null;
  metaRole: StateRole | null;
  collapsed: boolean;
  actions: string[];
  rows: ContainerRowVM[];
}

export interface ContainerListVM {
  filter: ContainerFilter;
  search: string;
  sort: ContainerSort;
  counts: FilterCounts;
  groups: ContainerGroupVM[];
  other: ContainerRowVM[];
  empty: EmptyVM | null;
}

export interface SidebarVM {
  containers: number | null;
  images: number | null;
  volumes: number | null;
  networks: number | null;
}

export interface ListAreaVM {
  kind: string;
  title: string;
  body: string | null;
  actions: string[];
}
