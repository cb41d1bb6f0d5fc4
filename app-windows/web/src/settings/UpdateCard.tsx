// The updates card: the native side's view of checks, downloads and the ready update, with the
// automatic-checks switch, Check and Install. Nothing shows until the first view arrives.
import { createSignal, onCleanup, onMount, Show } from "solid-js";
import { command, subscribe } from "../ipc";
import { Button } from "../widgets/buttons";
import { Toggle } from "../widgets/Toggle";
import type { UpdatesVM } from "../view_models/settings";
import { Spinner } from "./Spinner";

const send = (name: string, args: Record<string, unknown> = {}) => void command(name, args).catch(() => {});

export function UpdateCard() {
  const [view, setView] = createSignal<UpdatesVM | null>(null);
  let stop: (() => void) | undefined;
  let removed = false;
  onMount(async () => {
    const unsubscribe = await subscribe<UpdatesVM>("updates", setView);
    if (removed) return unsubscribe();
    stop = unsubscribe;
    try {
      setView(await command<UpdatesVM>("updates_snapshot"));
    } catch {
      // Without a first view the card stays empty; a later `updates` event still fills it.
    }
  });
  onCleanup(() => {
    removed = true;
    stop?.();
  });

  return (
    <Show when={view()}>
      {(v) => (
        <section class="card card-padded updates-card">
          <div class="t-card-value updates-title">{v().title}</div>
          <div class="t-card-detail setting-description">{v().description}</div>
          <div class="updates-row">
            <div class="setting-text">
              <div class="t-card-value setting-title">{v().automaticLabel}</div>
              <div class="t-card-detail setting-description">{v().caption}</div>
            </div>
            <Toggle on={v().automatic} label={v().automaticLabel} onChange={() => send("updates_set_automatic", { on: !v().automatic })} />
          </div>
          <div class="hairline" />
          <Show when={v().status}>
            {(status) => (
              <div class="updates-status-row">
                <Show when={v().busy}>
                  <Spinner />
                </Show>
                <span class="t-card-detail updates-status" classList={{ error: v().statusError }} role="status">
                  {status()}
                </span>
              </div>
            )}
          </Show>
          <div class="updates-last-row">
            <div class="updates-meta t-card-detail">
              <span>{v().version}</span>
              <span>{v().lastCheck}</span>
            </div>
            <Button class="updates-check" label={v().checkLabel} disabled={!v().canCheck} onClick={() => send("updates_check")} />
            <Show when={v().installLabel}>
              {(label) => <Button kind="primary" class="updates-install" label={label()} onClick={() => send("updates_install")} />}
            </Show>
          </div>
        </section>
      )}
    </Show>
  );
}
