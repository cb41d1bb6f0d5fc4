// Prunes the unused images, volumes or networks that match the options. The native side words
// the question for the options as they stand, so it is asked again after every change; a reply to
// options changed since is dropped. Once pruned, the report replaces the form.
import { createSignal, Show } from "solid-js";
import { command } from "../ipc";
import { t } from "../main/labels";
import { Button } from "../widgets/buttons";
import type { PruneConfirmVM, PruneOptions } from "../view_models/resources";
import { ActionSheet } from "./ActionSheet";
import { SheetCheck, SheetDialog, SheetField } from "./SheetDialog";

export function PruneSheet(p: { kind: string; onClose: () => void }) {
  const [options, setOptions] = createSignal<PruneOptions>({ all: false, until: "", labels: "" });
  const [confirm, setConfirm] = createSignal<PruneConfirmVM | null>(null);
  const [report, setReport] = createSignal<string | null>(null);

  let asked = 0;
  const ask = (next: PruneOptions) => {
    const serial = ++asked;
    command<PruneConfirmVM>("resources_prune_sheet", { kind: p.kind, options: next }).then(
      (vm) => serial === asked && setConfirm(vm),
      () => {},
    );
  };
  const change = (part: Partial<PruneOptions>) => {
    const next = { ...options(), ...part };
    setOptions(next);
    ask(next);
  };
  ask(options());

  const prune = async () => {
    setReport(await command<string>("resources_prune", { kind: p.kind, options: options() }));
  };

  return (
    <Show
      when={report() === null}
      fallback={
        <SheetDialog
          title={confirm()?.title ?? ""}
          onCancel={p.onClose}
          onDefault={p.onClose}
          buttons={<Button kind="primary" class="default" label={t("common.done")} onClick={() => p.onClose()} />}
        >
          <div class="sheet-report selectable">{report()}</div>
        </SheetDialog>
      }
    >
      <Show when={confirm()}>
        {(vm) => (
          <ActionSheet question={vm()} onConfirm={prune} onCancel={p.onClose}>
            <Show when={vm().all}>
              {(label) => <SheetCheck label={label()} checked={options().all} onChange={(all) => change({ all })} />}
            </Show>
            <Show when={vm().until}>
              <SheetField
                label={t("resources.resourceSheets.olderThan")}
                value={options().until}
                placeholder="24h"
                note={t("resources.resourceSheets.aDuration30m24hOrADateEmptyAny")}
                onInput={(until) => change({ until })}
              />
            </Show>
            <SheetField
              label={t("resources.resourceSheets.labels")}
              value={options().labels}
              placeholder="env=dev"
              note={t("resources.resourceSheets.keyOrKeyValueCommaSeparatedEmptyAnyLabels")}
              onInput={(labels) => change({ labels })}
            />
          </ActionSheet>
        )}
      </Show>
    </Show>
  );
}
