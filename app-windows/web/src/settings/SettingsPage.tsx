// The settings window's page as it stands until its form is built: it applies the interface
// language at load, then shows the stored preferences as get_settings answers them.

import { createSignal, onCleanup, onMount } from "solid-js";
import { command, setLanguage, subscribe, translateText } from "../ipc/index.ts";

export interface SettingsPageProps {
  page: string;
  // The command that answers the page's whole state when it loads.
  stateCommand?: string;
  // Whether the page follows later language changes (the others apply it only at load).
  followLanguage: boolean;
  // A fixed label of the page, resolved in the current language.
  labelKey?: string;
}

export function SettingsPage(props: SettingsPageProps) {
  const [language, setLanguageCode] = createSignal("");
  const [state, setState] = createSignal<string | null>(null);
  const [label, setLabel] = createSignal(props.labelKey ? translateText(props.labelKey) : "");
  const stops: Array<() => void> = [];

  async function fetchState(): Promise<void> {
    if (!props.stateCommand) return;
    try {
      setState(JSON.stringify(await command(props.stateCommand)));
    } catch {
      setState(null);
    }
  }

  async function apply(code: string): Promise<void> {
    await setLanguage(code);
    setLanguageCode(code);
    if (props.labelKey) setLabel(translateText(props.labelKey));
  }

  onMount(async () => {
    if (props.followLanguage) {
      stops.push(
        await subscribe<string>("language", (code) => {
          apply(code).then(fetchState, () => {});
        }),
      );
    }
    try {
      await apply(await command<string>("language"));
    } catch {
      // Outside the program there is no language to apply: English stays.
    }
    await fetchState();
  });
  onCleanup(() => stops.forEach((stop) => stop()));

  return (
    <main class="settings-window" data-page={props.page}>
      <h1 class="t-title">Pemrow</h1>
      <p class="t-card-detail" id="label">{label()}</p>
      <p class="t-card-detail" id="language">{language()}</p>
      <pre class="t-metric" id="state">{state() ?? ""}</pre>
    </main>
  );
}
