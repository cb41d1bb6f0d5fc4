// The inspector pane of the selected container.
import type { GitNoteVM, PortChipVM, Ring, StateRole } from "./common";

export type CardKind =
  | "identity" | "status" | "health" | "image" | "origin" | "ports"
  | "usage" | "mounts" | "environment" | "uptime" | "restart";

export type ChartKind = "cpu" | "memory" | "network" | "block";

export interface ActionButtonVM {
  title: string;
  action: string;
  enabled: boolean;
}

export interface InspectorHeaderVM {
  title: string;
  subtitle: string;
  dot: StateRole;
  state: string;
  open: string[];
  buttons: ActionButtonVM[];
}

export interface SyncLineVM {
  label: string;
  role: StateRole;
  detail: string;
}

export interface PollingOfferVM {
  id: string;
  on: boolean;
  text: string;
  action: string | null;
  title: string | null;
}

export interface SyncCardVM {
  lines: SyncLineVM[];
  polling: PollingOfferVM | null;
  git: GitNoteVM | null;
}

export interface InspectorCardVM {
  kind: CardKind;
  label: string;
  value: string;
  detail: string | null;
  role: StateRole | null;
  chips: PortChipVM[] | null;
  more: number | null;
  lines: string[] | null;
  copy: string | null;
  samples: number | null;
  recreate: boolean | null;
  note: string | null;
  command: string | null;
  subtitle: string | null;
  folder: string | null;
  fullID: string | null;
  sync: SyncCardVM | null;
}

export interface OverviewVM {
  cards: InspectorCardVM[];
}

export interface ChartVM {
  kind: ChartKind;
  label: string;
  text: string;
  detail: string | null;
  ring: Ring | null;
}

export interface StatsVM {
  running: boolean;
  charts: ChartVM[];
}

export interface InspectorVM {
  id: string;
  header: InspectorHeaderVM;
  overview: OverviewVM;
  stats: StatsVM;
}
