// The images page's pull sheet. The page keeps only the typed reference; the native side runs the
// one pull at a time and pushes its progress as the `pull` view. Closing the sheet always resets a
// finished pull; only its cancel action (Cancel, Escape, the scrim) stops a running one.
import { createSignal, onCleanup, Show } from "solid-js";
import { t } from "../main/labels";
import { Button } from "../widgets/buttons";
import type { PullVM } from "../view_models/resources";
import { followResourceView, send } from "./follow";
import { SheetCancelButton, SheetDialog, SheetField } from "./SheetDialog";

export function PullSheet(p: { onClose: () => void }) {
  const view = followResourceView<PullVM>("pull");
  const [reference, setReference] = createSignal("");
  onCleanup(() => send("resources_pull_reset"));

  const phase = () => view()?.phase ?? "idle";
  const pulling = () => phase() === "pulling";
  const blank = () => reference().trim() === "";
  const start = () => {
    if (pulling() || blank()) return;
    send("resources_pull", { reference: reference() });
  };
  const cancel = () => {
    if (pulling()) send("resources_pull_cancel");
    p.onClose();
  };
  const fraction = () => view()?.fraction ?? null;

  return (
    <SheetDialog
      title={t("resources.resourceSheets.pullImage")}
      error={view()?.error}
      onCancel={cancel}
      onDefault={() => (phase() === "done" ? p.onClose() : start())}
      buttons={
        <Show
          when={phase() === "done"}
          fallback={
            <>
              <SheetCancelButton title={t("common.cancel")} onClick={cancel} />
              <Button kind="primary" class="pull-start" label={t("resources.resourceSheets.pull")} disabled={pulling() || blank()} onClick={start} />
            </>
          }
        >
          <Button kind="primary" class="default" label={t("common.done")} onClick={() => p.onClose()} />
        </Show>
      }
    >
      <SheetField
        label={t("resources.resourceSheets.imageReference")}
        value={reference()}
        placeholder="busybox:1.37"
        note={t("resources.resourceSheets.aNameWithoutATagPullsLatest")}
        disabled={pulling()}
        onInput={setReference}
      />
      <Show when={view() && phase() !== "idle"}>
        <div class="pull-progress">
          <Show when={fraction() !== null || pulling()}>
            <div class="progress-track" classList={{ indeterminate: fraction() === null }}>
              <div class="progress-fill" style={{ width: fraction() === null ? "30%" : `${Math.round(fraction()! * 100)}%` }} />
            </div>
          </Show>
          <div class="pull-status t-body13">{view()!.status}</div>
        </div>
      </Show>
    </SheetDialog>
  );
}
