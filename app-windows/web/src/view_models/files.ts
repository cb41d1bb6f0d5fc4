// The files tab as the native side pushes it in the event `files`.

export type FileKind = "file" | "socket" | "directory" | "symlink" | "device" | "pipe";

export interface CrumbVM {
  title: string;
  path: string;
}

export interface FileRowVM {
  name: string;
  kind: FileKind;
  sizeText: string;
  modified: string;
  modeText: string;
  linkTarget?: string | null;
  path: string;
  openable: boolean;
  followable: boolean;
  downloadable: boolean;
  note?: string | null;
}

export interface ListingVM {
  path: string;
  crumbs: CrumbVM[];
  rows: FileRowVM[];
  note?: string | null;
}

export type TransferState = "running" | "done" | "failed" | "cancelled";

export interface TransferVM {
  id: number;
  title: string;
  state: TransferState;
  detail: string;
  reveal: boolean;
  upload: boolean;
  fraction?: number | null;
}

export interface ClashVM {
  transfer: number;
  title: string;
  message: string;
  replace: string;
  more: boolean;
}

export interface FilesTabVM {
  id: string;
  listing?: ListingVM | null;
  loading: boolean;
  error?: string | null;
  notice?: string | null;
  selection?: string | null;
  fileLinks: string[];
  transfers: TransferVM[];
  clash?: ClashVM | null;
}

export type ClashAnswer = "keepBoth" | "replace" | "skip" | "stop";
