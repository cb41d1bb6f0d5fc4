// The run sheet's records, as the native side writes them.
export interface PortRow {
  host_ip: string;
  host_port: string;
  container_port: string;
  proto: "tcp" | "udp";
}

export interface VolumeRow {
  source: string;
  target: string;
  read_only: boolean;
}

export interface RunSpec {
  image: string;
  name: string;
  command: string;
  ports: PortRow[];
  env: string[];
  volumes: VolumeRow[];
  restart: string;
  start: boolean;
  polling: boolean;
}

export interface RestartOptionVM {
  value: string;
  title: string;
}

export interface RunSheetVM {
  phase: "editing" | "pulling" | "creating" | "stoppingOld" | "removingOld" | "starting" | "done" | "failed";
  busy: boolean;
  cancellable: boolean;
  status: string | null;
  progress: number | null;
  error: string | null;
  invalid: string | null;
  restart: RestartOptionVM[];
  id: string | null;
  mode: "run" | "recreate";
  target: string | null;
}

export interface ShareNoteVM {
  mirrored: boolean;
  text: string;
}

export interface ShareRunVM {
  notes: (ShareNoteVM | null)[];
  polling: boolean;
  title: string;
  detail: string;
}

export const emptySpec = (): RunSpec => ({
  image: "",
  name: "",
  command: "",
  ports: [],
  env: [],
  volumes: [],
  restart: "no",
  start: true,
  polling: false,
});

export const copySpec = (spec: RunSpec): RunSpec => JSON.parse(JSON.stringify(spec)) as RunSpec;
