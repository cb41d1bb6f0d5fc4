// Removes one image, volume or network after the native side's confirmation: its question and,
// for images, the force box. Nothing shows until the confirmation has come.
import { createSignal, Show } from "solid-js";
import { command } from "../ipc";
import type { RemoveConfirmVM } from "../view_models/resources";
import { ActionSheet } from "./ActionSheet";
import { SheetCheck } from "./SheetDialog";

export function RemoveSheet(p: { page: string; target: string; onClose: () => void }) {
  const [confirm, setConfirm] = createSignal<RemoveConfirmVM | null>(null);
  const [force, setForce] = createSignal(false);
  command<RemoveConfirmVM>("resources_removal", { page: p.page, target: p.target }).then(setConfirm, () => {});

  const remove = async () => {
    await command("resources_remove", { page: p.page, target: p.target, force: force() });
    p.onClose();
  };

  return (
    <Show when={confirm()}>
      {(vm) => (
        <ActionSheet question={vm()} onConfirm={remove} onCancel={p.onClose}>
          <Show when={vm().force}>{(label) => <SheetCheck label={label()} checked={force()} onChange={setForce} />}</Show>
        </ActionSheet>
      )}
    </Show>
  );
}
