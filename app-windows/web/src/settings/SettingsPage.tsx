// The settings window's page: two tabs, General (the stored preferences and the updates card) and
// Resources (the machine's limits). The page keeps the selected tab, the last preferences it read
// and the last error of saving them; everything else is a view the native side pushes.
//
// The page applies its language once, at load: a language chosen here shows on this page the next
// time the window opens, and a change never rebuilds the page (its cards would ask their views again).
import { createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { command, setLanguage, subscribe, translateText } from "../ipc";
import type { Settings } from "../view_models/settings";
import { GeneralTab } from "./GeneralTab";
import { ResourcesPane } from "./ResourcesPane";

type Tab = "general" | "resources";
const TABS: Array<[Tab, string]> = [
  ["general", "settings.settingsModel.general"],
  ["resources", "settings.settingsModel.resources"],
];

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function SettingsPage() {
  const [tab, setTab] = createSignal<Tab>("general");
  const [settings, setSettings] = createSignal<Settings | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  // Nothing is drawn until the language is applied, so every label comes in it.
  const [ready, setReady] = createSignal(false);
  const stops: Array<() => void> = [];

  async function save(change: Partial<Settings>): Promise<void> {
    const held = settings();
    if (!held) return;
    const next = { ...held, ...change } as Settings;
    try {
      await command("set_settings", { value: next });
      setSettings(next);
      setError(null);
    } catch (e) {
      // The controls show the held preferences again.
      setSettings({ ...held });
      setError(errorText(e));
    }
  }

  onMount(async () => {
    stops.push(await subscribe("updates-show", () => setTab("general")));
    try {
      await setLanguage(await command<string>("language"));
    } catch {
      // Outside the program there is no language to apply: English stays.
    }
    setReady(true);
    try {
      setSettings(await command<Settings>("get_settings"));
    } catch {
      // Without preferences the General tab stays empty.
    }
  });
  onCleanup(() => stops.forEach((stop) => stop()));

  return (
    <div class="settings-window">
      <Show when={ready()}>
        <div class="settings-tabs" role="tablist">
          <For each={TABS}>
            {([id, key]) => (
              <button type="button" role="tab" class="settings-tab" classList={{ selected: tab() === id }}
                aria-selected={tab() === id} data-tab={id} onClick={() => setTab(id)}>
                {translateText(key)}
              </button>
            )}
          </For>
        </div>
        <Show when={tab() === "general"} fallback={<ResourcesPane />}>
          <Show when={settings()} fallback={<div class="settings-pane" />}>
            {(held) => <GeneralTab settings={held()} save={(change) => void save(change)} />}
          </Show>
        </Show>
      </Show>
      <Show when={error()}>
        {(text) => <div class="settings-error t-card-detail" role="alert">{text()}</div>}
      </Show>
    </div>
  );
}
