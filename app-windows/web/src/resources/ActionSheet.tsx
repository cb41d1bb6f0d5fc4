// The frame of a confirmation that changes the engine (removal, prune): its question, a default
// Cancel and the armed confirming button, which runs the sheet's command and stays disabled while
// it runs; a refusal shows as the sheet's error. It has no default action, so Enter cancels rather
// than confirms.
import { Show, type JSX } from "solid-js";
import { t } from "../main/labels";
import { ArmedConfirmButton } from "./ArmedConfirmButton";
import { SheetCancelButton, SheetDialog } from "./SheetDialog";
import { sheetAction } from "./sheet_action";

export function ActionSheet(p: {
  question: { title: string; text: string; confirm: string };
  onConfirm: () => Promise<void>;
  onCancel: () => void;
  children?: JSX.Element;
}) {
  const { busy, error, run } = sheetAction();
  return (
    <SheetDialog
      title={p.question.title}
      error={error()}
      onCancel={p.onCancel}
      buttons={
        <>
          <SheetCancelButton title={t("common.cancel")} isDefault onClick={p.onCancel} />
          <ArmedConfirmButton label={p.question.confirm} disabled={busy()} onConfirm={() => void run(p.onConfirm)} />
        </>
      }
    >
      <div class="sheet-text selectable">{p.question.text}</div>
      <Show when={p.children}>{p.children}</Show>
    </SheetDialog>
  );
}
