// The folder-mirroring switch: the machine's `sync_binds` setting read and written through the
// native side, with the restart it waits for and a refused write's text. Hidden while the setting
// cannot be read (an older machine has none).
import { createSignal, onMount, Show } from "solid-js";
import { command, translateText } from "../ipc";
import { Button } from "../widgets/buttons";
import { Toggle } from "../widgets/Toggle";
import type { SyncSettingVM } from "../view_models/settings";

export function MirroringCard() {
  const [view, setView] = createSignal<SyncSettingVM | null>(null);
  const [saving, setSaving] = createSignal(false);
  onMount(async () => {
    try {
      setView(await command<SyncSettingVM>("shares_settings"));
    } catch {
      // Without a view the card stays hidden, as for a machine without the setting.
    }
  });
  const change = async (on: boolean) => {
    const before = view();
    if (!before) return;
    setSaving(true);
    setView({ ...before, on });
    try {
      setView(await command<SyncSettingVM>("shares_settings_set", { on }));
    } catch (e) {
      // A write that failed as a command puts the switch back and says why, rather than leaving
      // the new state shown on a disabled switch.
      setView({ ...before, error: e instanceof Error ? e.message : String(e) });
    }
    setSaving(false);
  };
  return (
    <Show when={view()?.available ? view() : null}>
      {(v) => (
        <section class="card card-padded setting-card sync-setting">
          <div class="sync-setting-row">
            <div class="setting-text">
              <div class="t-card-value setting-title">{v().title}</div>
              <div class="t-card-detail setting-description">{v().description}</div>
            </div>
            <Toggle on={v().on} label={v().title} disabled={saving()} onChange={() => void change(!v().on)} />
          </div>
          <Show when={v().notice}>
            {(notice) => (
              <div class="sync-notice">
                <span>{notice()}</span>
                <Button label={translateText("actions.vMActions.restartContainerServices")}
                  onClick={() => void command("run_action", { action: "vm.restart" }).catch(() => {})} />
              </div>
            )}
          </Show>
          <Show when={v().error}>{(error) => <div class="sync-notice sync-error" role="alert">{error()}</div>}</Show>
        </section>
      )}
    </Show>
  );
}
