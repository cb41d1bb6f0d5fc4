// The troubleshooting window's view and its mirrored-folders card.
import type { GitNoteVM, StateRole } from "./common";

export interface Reason {
  code: string;
  message: string;
}

export interface HeadlineVM {
  label: string;
  dot: StateRole;
  pulsing: boolean;
}

export interface TroubleshootFixVM {
  title: string;
  body: string;
  actions: string[];
}

export interface TroubleshootingVM {
  title: string;
  headline: HeadlineVM;
  reason: Reason | null;
  engine: Reason | null;
  fix: TroubleshootFixVM | null;
  power: string;
  log: string;
}

export interface FolderRowVM {
  path: string;
  state: string;
  role: StateRole;
  stateTitle: string;
  detail: string;
  badge: string | null;
  conflicts: number;
  stale: boolean;
  tooltip: string;
  git: GitNoteVM | null;
}

export interface SharesCardVM {
  title: string;
  meta: string;
  rows: FolderRowVM[];
  empty: string | null;
  settings: string;
}

export interface ConflictVM {
  path: string;
  name: string;
  folder: string;
  at: string | null;
}
