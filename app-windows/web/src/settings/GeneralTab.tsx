// The General tab: the stored preferences as switches, the interface language, the updates card and
// the folder-mirroring switch.
import { Show, type JSX } from "solid-js";
import { translateText } from "../ipc";
import { PopupSelect } from "../widgets/PopupSelect";
import { Toggle } from "../widgets/Toggle";
import type { Settings } from "../view_models/settings";
import { LANGUAGE_VALUES, languageName } from "./languages";
import { MirroringCard } from "./MirroringCard";
import { UpdateCard } from "./UpdateCard";

function SettingCard(p: { title: string; description: string; class?: string; disabled?: boolean; children: JSX.Element }) {
  return (
    <section class={`card card-padded setting-card${p.class ? ` ${p.class}` : ""}`} classList={{ disabled: !!p.disabled }}>
      <div class="setting-text">
        <div class="t-card-value setting-title">{p.title}</div>
        <div class="t-card-detail setting-description">{p.description}</div>
      </div>
      {p.children}
    </section>
  );
}

export function GeneralTab(p: { settings: Settings; save: (change: Partial<Settings>) => void }) {
  const title = (key: string) => translateText(key);
  return (
    <div class="settings-pane">
      <SettingCard title={title("settings.windows.startWithWindows")} description={title("settings.windows.startWithWindowsDescription")}>
        <Toggle on={p.settings.startWithWindows} label={title("settings.windows.startWithWindows")}
          onChange={(on) => p.save({ startWithWindows: on })} />
      </SettingCard>
      <SettingCard class="setting-indented" disabled={!p.settings.startWithWindows}
        title={title("settings.windows.startMinimized")} description={title("settings.windows.startMinimizedDescription")}>
        <Toggle on={p.settings.startMinimized} label={title("settings.windows.startMinimized")} disabled={!p.settings.startWithWindows}
          onChange={(on) => p.save({ startMinimized: on })} />
      </SettingCard>
      <SettingCard title={title("settings.windows.keepRunningInTray")}
        description={title(p.settings.keepRunningInTray ? "settings.windows.keepRunningInTrayDescription" : "settings.windows.closeQuits")}>
        <Toggle on={p.settings.keepRunningInTray} label={title("settings.windows.keepRunningInTray")}
          onChange={(on) => p.save({ keepRunningInTray: on })} />
      </SettingCard>
      <SettingCard class="setting-language" title={title("settings.language.title")} description={title("settings.language.description")}>
        <PopupSelect value={p.settings.language ?? ""} options={LANGUAGE_VALUES} title={languageName}
          label={title("settings.language.title")} onChange={(code) => p.save({ language: code === "" ? null : code })} />
      </SettingCard>
      <UpdateCard />
      <MirroringCard />
      <Show when={!p.settings.keepRunningInTray}>
        <p class="t-card-detail settings-footnote">{title("settings.settingsView.quittingTheAppLeavesYourContainersRunningStopAll")}</p>
      </Show>
    </div>
  );
}
