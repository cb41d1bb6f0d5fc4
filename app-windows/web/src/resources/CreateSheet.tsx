// Makes a volume or a network from a name and labels as typed; the native side reads the labels
// and refuses a bad one. A volume may go without a name (the engine picks one); a network not.
import { createSignal, Show } from "solid-js";
import { command } from "../ipc";
import { t } from "../main/labels";
import { Button } from "../widgets/buttons";
import { sheetAction } from "./sheet_action";
import { SheetCancelButton, SheetDialog, SheetField } from "./SheetDialog";

export function CreateSheet(p: { page: string; onClose: () => void }) {
  const volume = p.page === "volumes";
  const [name, setName] = createSignal("");
  const [labels, setLabels] = createSignal("");
  const { busy, error, run } = sheetAction();
  const possible = () => !busy() && (volume || name().trim() !== "");

  const create = () => {
    if (!possible()) return;
    void run(async () => {
      await command("resources_create", { page: p.page, name: name(), labels: labels() });
      p.onClose();
    });
  };

  return (
    <SheetDialog
      title={t(volume ? "resources.resourceSheets.newVolume" : "resources.resourceSheets.newNetwork")}
      error={error()}
      onCancel={p.onClose}
      onDefault={create}
      buttons={
        <>
          <SheetCancelButton title={t("common.cancel")} onClick={p.onClose} />
          <Button kind="primary" class="sheet-create" label={t("common.create")} disabled={!possible()} onClick={create} />
        </>
      }
    >
      <SheetField
        label={t("common.name")}
        value={name()}
        placeholder={volume ? "data" : "backend"}
        note={volume ? t("resources.resourceSheets.emptyTheEnginePicksAName") : undefined}
        onInput={setName}
      />
      <Show when={!volume}>
        <div class="sheet-note">{t("windows.networks.createNote")}</div>
      </Show>
      <SheetField
        label={t("resources.resourceSheets.labels")}
        value={labels()}
        placeholder="env=dev"
        note={t("resources.resourceSheets.keyValueCommaSeparated")}
        onInput={setLabels}
      />
    </SheetDialog>
  );
}
