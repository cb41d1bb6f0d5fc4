// Records shared by several pushed views, in the shapes the native presenters write them.

export type StateRole = "running" | "partial" | "unhealthy" | "paused" | "stopped";

export interface PortChipVM {
  port: string;
  bind: string | null;
  remote: boolean;
}

export interface Ring {
  samples: (number | null)[];
  scale_max: number;
}

export interface BannerActionVM {
  title: string;
  action: string;
}

export interface BannerVM {
  text: string;
  severity: "warning" | "error";
  action: BannerActionVM | null;
}

export interface ToastVM {
  text: string;
  error: boolean;
}

export interface DevcontainerHintVM {
  kind: string;
  title: string;
  text: string;
  directTitle: string;
  directText: string;
  snippet: string;
  copy: string;
  volumeTitle: string;
  volumeText: string;
}

export interface GitNoteVM {
  title: string;
  text: string;
  repository: string;
  devcontainer: DevcontainerHintVM | null;
}
