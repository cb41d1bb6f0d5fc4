// The log view the native side pushes as the event `logs`.
export type StreamFilter = "all" | "stdout" | "stderr";

export interface LogStatusVM {
  text: string;
  role: string;
  help: string;
}

export interface LogStateVM {
  title: string;
  body: string | null;
}

export interface LogLineVM {
  n: number;
  stamp: string;
  text: string;
  err: boolean;
}

export interface LogsViewVM {
  id: string;
  generation: number;
  status: LogStatusVM;
  count: string;
  empty: string | null;
  state: LogStateVM | null;
  total: number;
  removed: number;
  rows: LogLineVM[];
  stampChars: number;
  widest: number;
  showStamps: boolean;
  stream: StreamFilter;
  search: string;
}
