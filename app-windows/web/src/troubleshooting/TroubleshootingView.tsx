// The troubleshooting window: what state the engine is in and why, the fix, power and diagnostics
// actions, the mirrored folders and the supervisor's log file.
import { createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { command, setLanguage, subscribe, translateText } from "../ipc";
import { Button } from "../widgets/buttons";
import { StateBadge } from "../widgets/badges";
import { BoxIcon } from "../widgets/icons";
import { actionTitle } from "../shared/Readiness";
import type { Reason, TroubleshootingVM } from "../view_models/troubleshooting";
import { SharesCard } from "./SharesCard";

const COPIED_MS = 2000;

const runAction = (action: string) => void command("run_action", { action }).catch(() => {});

function ReasonMessage(p: { label: string; reason: Reason; failed: boolean }) {
  return (
    <div class="ts-message">
      <div class="ts-message-label">
        <span class="t-card-label">{p.label}</span>
        <span class="t-chip-mono ts-code">{p.reason.code}</span>
      </div>
      <div class="ts-message-text" classList={{ failed: p.failed }}>{p.reason.message}</div>
    </div>
  );
}

export function TroubleshootingView() {
  const [vm, setVm] = createSignal<TroubleshootingVM | null>(null);
  const [copied, setCopied] = createSignal(false);
  let copiedTimer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(copiedTimer));

  const refetch = () =>
    command<TroubleshootingVM>("run_troubleshooting")
      .then((v) => v && setVm(v))
      .catch(() => {});

  onMount(async () => {
    const stops = await Promise.all([
      subscribe("vm", () => void refetch()),
      subscribe("banner", () => void refetch()),
      subscribe("troubleshootCopied", () => {
        clearTimeout(copiedTimer);
        setCopied(true);
        copiedTimer = setTimeout(() => setCopied(false), COPIED_MS);
      }),
      subscribe("language", (code) => {
        void setLanguage(String(code))
          .catch(() => {})
          .then(refetch);
      }),
    ]);
    onCleanup(() => stops.forEach((stop) => stop()));
    try {
      await setLanguage(String(await command("language")));
    } catch {
      // English stays.
    }
    void refetch();
  });

  return (
    <div class="ts-window selectable">
      <Show when={vm()}>
        {(v) => (
          <div class="card ts-hero">
            <div class="ts-identity">
              <div class="ts-glyph">
                <BoxIcon size={36} strokeWidth={1.25} />
              </div>
              <div class="ts-titles">
                <div class="ts-title">{v().title}</div>
                <div class="ts-subtitle">{translateText("machine.troubleshootingView.theLinuxSystemThatRunsYourContainers")}</div>
              </div>
              <StateBadge text={v().headline.label} role={v().headline.dot} />
            </div>
            <Show when={v().reason}>
              {(r) => (
                <ReasonMessage
                  label={translateText("windows.troubleshooting.reason")}
                  reason={r()}
                  failed={v().headline.dot === "unhealthy"}
                />
              )}
            </Show>
            <Show when={v().engine}>
              {(r) => <ReasonMessage label={translateText("machine.troubleshootingView.engine")} reason={r()} failed />}
            </Show>
            <Show when={v().fix}>
              {(fix) => (
                <div class="ts-fix">
                  <div class="t-card-value">{fix().title}</div>
                  <div class="ts-fix-body">{fix().body}</div>
                  <Show when={fix().actions.length > 0}>
                    <div class="ts-fix-actions">
                      <For each={fix().actions}>
                        {(id, i) => (
                          <Button kind={i() === 0 ? "primary" : "secondary"} label={actionTitle(id)} onClick={() => runAction(id)} />
                        )}
                      </For>
                    </div>
                  </Show>
                </div>
              )}
            </Show>
            <div class="ts-actions">
              <Button
                kind={v().fix ? "secondary" : "primary"}
                class="ts-power"
                label={actionTitle(v().power)}
                onClick={() => runAction(v().power)}
              />
              <span class="ts-spacer" />
              <Button class="ts-log-button" label={translateText("windows.troubleshooting.viewLog")} onClick={() => runAction("log")} />
              <Button
                class="ts-copy-button"
                label={copied() ? translateText("windows.troubleshooting.copied") : translateText("windows.troubleshooting.copyDiagnostics")}
                onClick={() => runAction("copy")}
              />
            </div>
          </div>
        )}
      </Show>
      <SharesCard />
      <Show when={vm()}>
        {(v) => <div class="ts-log t-chip-mono" title={v().log}>{v().log}</div>}
      </Show>
    </div>
  );
}
