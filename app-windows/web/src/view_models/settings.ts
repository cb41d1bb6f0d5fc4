// The settings window's records: the stored preferences (reply of `get_settings`), the update card's
// view (event `updates`, reply of `updates_snapshot`) and the machine resources pane's view (event
// `settingsResources`, reply of `settings_resources_open`), as the native side writes them.

export interface Settings {
  startWithWindows: boolean;
  startMinimized: boolean;
  keepRunningInTray: boolean;
  language: string | null;
  // Members the page does not show are sent back as they came.
  [other: string]: unknown;
}

export interface UpdatesVM {
  title: string;
  automaticLabel: string;
  automatic: boolean;
  description: string;
  caption: string;
  version: string;
  lastCheck: string;
  status: string | null;
  statusError: boolean;
  busy: boolean;
  checkLabel: string;
  canCheck: boolean;
  installLabel: string | null;
}

export interface ResourceSliderVM {
  key: string;
  title: string;
  value: number;
  value_text: string;
  min: number;
  max: number | null;
  unavailable: string | null;
  error: string | null;
}

export interface DiskLimitVM {
  title: string;
  value_text: string;
  detail: string;
}

export interface ResourceCardVM {
  cpus: ResourceSliderVM;
  memory: ResourceSliderVM;
  disk: DiskLimitVM;
}

export interface RestartVM {
  titles: string[];
  action: boolean;
}

export interface FixVM {
  title: string;
  detail: string;
  slider: ResourceSliderVM;
}

export interface NoticeVM {
  kind: "warning" | "error";
  text: string;
}

export interface SettingsResourcesVM {
  restart: RestartVM | null;
  restarting: boolean;
  failure: string | null;
  problem: string | null;
  fix: FixVM | null;
  notice: NoticeVM | null;
  card: ResourceCardVM | null;
  note: string | null;
  dirty: boolean;
  saving: boolean;
}

export interface SyncSettingVM {
  available: boolean;
  on: boolean;
  title: string;
  description: string;
  notice: string | null;
  error: string | null;
}
