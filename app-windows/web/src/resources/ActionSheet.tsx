// The frame of a confirmation that changes the engine (removal, prune): its question, a default
// Cancel and the armed confirming button, disabled while the command runs. It has no default
// action, so Enter cancels rather than confirms.
import { Show, type JSX } from "solid-js";
import { t } from "../main/labels";
import { ArmedConfirmButton } from "./ArmedConfirmButton";
import { SheetCancelButton, SheetDialog } from "./SheetDialog";

export function ActionSheet(p: {
  title: string;
  text: string;
  confirm: string;
  busy: boolean;
  error: string | null;
  onConfirm: () => void;
  onCancel: () => void;
  children?: JSX.Element;
}) {
  return (
    <SheetDialog
      title={p.title}
      error={p.error}
      onCancel={p.onCancel}
      buttons={
        <>
          <SheetCancelButton title={t("common.cancel")} isDefault onClick={p.onCancel} />
          <ArmedConfirmButton label={p.confirm} disabled={p.busy} onConfirm={p.onConfirm} />
        </>
      }
    >
      <div class="sheet-text selectable">{p.text}</div>
      <Show when={p.children}>{p.children}</Show>
    </SheetDialog>
  );
}
