// The question an upload asks when a name is taken, over the whole window. The prompt stays up
// until a `files` event comes without a question; a question that directly follows another keeps
// the prompt, its "Apply to all" box and its focus.
import { Show, createSignal, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { t } from "../main/labels";
import { WarningIcon } from "../shared/Readiness";
import type { ClashAnswer, ClashVM } from "../view_models/files";
import { Button } from "../widgets/buttons";
import { send } from "./send";

export function ClashPrompt(p: { clash: ClashVM }) {
  const [all, setAll] = createSignal(false);
  let dialog: HTMLDivElement | undefined;
  const answer = (value: ClashAnswer) => send("files_clash", { answer: value, all: p.clash.more && all() });
  onMount(() => dialog?.querySelector<HTMLButtonElement>(".clash-keep-both")?.focus());
  return (
    <Portal>
      <div class="files-clash-overlay">
        <div
          class="files-clash"
          role="alertdialog"
          aria-label={p.clash.title}
          ref={dialog}
          onKeyDown={(e) => {
            if (e.key !== "Escape") return;
            e.preventDefault();
            answer("stop");
          }}
        >
          <div class="files-clash-head">
            <WarningIcon size={22} class="files-clash-icon" />
            <div class="files-clash-texts">
              <div class="files-clash-title">{p.clash.title}</div>
              <div class="t-body13 files-clash-message">{p.clash.message}</div>
            </div>
          </div>
          <Show when={p.clash.more}>
            <label class="files-clash-all">
              <input type="checkbox" checked={all()} onChange={(e) => setAll(e.currentTarget.checked)} />
              {t("files.clash.applyToAll")}
            </label>
          </Show>
          <div class="files-clash-buttons">
            <Button label={t("files.clash.stop")} class="clash-stop" onClick={() => answer("stop")} />
            <span class="files-clash-gap" />
            <Button label={t("files.clash.skip")} class="clash-skip" onClick={() => answer("skip")} />
            <Button kind="destructive" label={p.clash.replace} class="clash-replace" onClick={() => answer("replace")} />
            <Button kind="primary" label={t("files.clash.keepBoth")} class="clash-keep-both" onClick={() => answer("keepBoth")} />
          </div>
        </div>
      </div>
    </Portal>
  );
}
