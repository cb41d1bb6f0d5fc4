// The tray panel's view.
import type { BannerVM, PortChipVM, Ring, StateRole } from "./common";

export interface PanelHeaderVM {
  title: string;
  label: string | null;
  dot: StateRole;
  pulsing: boolean;
  running: string | null;
  projects: string | null;
  start: boolean;
}

export interface TileVM {
  label: string;
  value: string;
  series: "cpu" | "memory" | "network";
  tooltip: string | null;
  ring: Ring;
}

export interface PanelRowVM {
  id: string;
  title: string;
  paused: boolean;
  chip: PortChipVM | null;
  more: number;
  cpu: string;
  mem: string;
  net: string;
  netTooltip: string | null;
}

export interface PanelGroupVM {
  project: string | null;
  title: string;
  count: string;
  rows: PanelRowVM[];
}

export interface PanelRunningVM {
  count: number;
  groups: PanelGroupVM[];
  more: number;
}

export interface QuickActionVM {
  title: string;
  symbol: "open" | "stop" | "settings" | "quit" | "update";
  shortcut: string | null;
  action: string;
  enabled: boolean;
}

export interface PanelVM {
  header: PanelHeaderVM;
  banner: BannerVM[];
  tiles: TileVM[] | null;
  running: PanelRunningVM;
  quick_actions: QuickActionVM[];
  quit: QuickActionVM;
}
