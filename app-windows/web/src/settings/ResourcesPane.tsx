// The Resources tab: the machine's processor and memory limits and its disk, read and written by
// the native side through the command-line program. Every picture here is the native side's view;
// the pane only sends what the user does.
import { createSignal, onCleanup, onMount, Show } from "solid-js";
import { command, formatText, list, subscribe, translateText } from "../ipc";
import { BannerStack } from "../shared/Readiness";
import { Button } from "../widgets/buttons";
import type { BannerVM } from "../view_models/common";
import type { SettingsResourcesVM } from "../view_models/settings";
import { ResourceSlider } from "./ResourceSlider";
import { Spinner } from "./Spinner";

const send = (name: string, args: Record<string, unknown> = {}) => void command(name, args).catch(() => {});

function resourceBanners(v: SettingsResourcesVM): BannerVM[] {
  const items: BannerVM[] = [];
  if (v.failure) items.push({ text: v.failure, severity: "error", action: null });
  if (v.problem) items.push({ text: v.problem, severity: "error", action: null });
  if (v.restart) {
    items.push({
      text: formatText("settings.settingsView.restartToApply", [list(v.restart.titles)]),
      severity: "warning",
      action: v.restart.action ? { title: translateText("actions.vMActions.restartContainerServices"), action: "vm.restart" } : null,
    });
  }
  if (v.notice) items.push({ text: v.notice.text, severity: v.notice.kind, action: null });
  return items;
}

export function ResourcesPane() {
  const [view, setView] = createSignal<SettingsResourcesVM | null>(null);
  const stops: Array<() => void> = [];
  let removed = false;
  const onFocus = () => send("settings_resources_refresh", { focus: true });

  onMount(async () => {
    const subscriptions = [
      await subscribe<SettingsResourcesVM>("settingsResources", setView),
      await subscribe("vm", () => send("settings_resources_refresh", { focus: false })),
    ];
    if (removed) return subscriptions.forEach((stop) => stop());
    stops.push(...subscriptions);
    window.addEventListener("focus", onFocus);
    stops.push(() => window.removeEventListener("focus", onFocus));
    try {
      setView(await command<SettingsResourcesVM>("settings_resources_open"));
    } catch {
      // The pane stays empty; a pushed view still fills it.
    }
  });
  onCleanup(() => {
    removed = true;
    stops.forEach((stop) => stop());
  });

  return (
    <div class="settings-pane res-pane">
      <Show when={view()}>
        {(v) => (
          <>
            <Show when={resourceBanners(v()).length > 0}>
              <BannerStack items={resourceBanners(v())} onAction={(action) => send("run_action", { action })} />
            </Show>
            <Show when={v().restarting}>
              <div class="res-restarting t-card-detail">
                <Spinner />
                <span>{translateText("common.restarting")}</span>
              </div>
            </Show>
            <Show when={v().fix}>
              {(fix) => (
                <section class="card card-padded res-card res-fix">
                  <div class="t-card-value setting-title">{fix().title}</div>
                  <div class="t-card-detail setting-description">{fix().detail}</div>
                  <ResourceSlider slider={fix().slider} disabled={v().saving} />
                  <div class="res-actions">
                    <Show when={v().saving}>
                      <Spinner />
                    </Show>
                    <span class="res-actions-gap" />
                    <Button kind="primary" class="res-save" label={translateText("common.save")} disabled={v().saving}
                      onClick={() => send("settings_resources_apply")} />
                  </div>
                </section>
              )}
            </Show>
            <section class="card card-padded res-card res-main">
              <div class="setting-text">
                <div class="t-card-value setting-title">{translateText("common.containers")}</div>
                <div class="t-card-detail setting-description">
                  {v().card
                    ? translateText("settings.settingsView.everyChangeAppliesAfterARestartWhichStopsRunning")
                    : v().note ?? translateText("settings.settingsView.readingConfigToml")}
                </div>
              </div>
              <Show when={v().card}>
                {(card) => (
                  <>
                    <ResourceSlider slider={card().cpus} disabled={v().saving} />
                    <ResourceSlider slider={card().memory} disabled={v().saving} />
                    <div class="hairline" />
                    <div class="res-disk">
                      <div class="setting-text">
                        <div class="t-card-value">{card().disk.title}</div>
                        <div class="t-card-detail setting-description">{card().disk.detail}</div>
                      </div>
                      <span class="t-card-detail res-slider-value">{card().disk.value_text}</span>
                    </div>
                  </>
                )}
              </Show>
            </section>
            <Show when={v().card}>
              <div class="res-actions">
                <Show when={v().saving}>
                  <Spinner />
                </Show>
                <span class="res-actions-gap" />
                <Button class="res-revert" label={translateText("settings.settingsView.revert")} disabled={!v().dirty || v().saving}
                  onClick={() => send("settings_resources_revert")} />
                <Button kind="primary" class="res-apply" label={translateText("settings.settingsView.apply")}
                  disabled={!v().dirty || v().saving} onClick={() => send("settings_resources_apply")} />
              </div>
            </Show>
          </>
        )}
      </Show>
    </div>
  );
}
