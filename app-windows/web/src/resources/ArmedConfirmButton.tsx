// The confirming button of a destructive sheet. It ignores clicks until half a second after it
// appeared, so that a click or key meant for what was under the sheet cannot confirm it.
import { createSignal, onCleanup } from "solid-js";
import { Button } from "../widgets/buttons";

export const ARMING_MS = 500;

export function ArmedConfirmButton(p: { label: string; disabled?: boolean; onConfirm: () => void }) {
  const [armed, setArmed] = createSignal(false);
  const timer = setTimeout(() => setArmed(true), ARMING_MS);
  onCleanup(() => clearTimeout(timer));
  return (
    <Button
      kind="destructive"
      class={armed() ? "sheet-confirm armed" : "sheet-confirm"}
      label={p.label}
      disabled={p.disabled}
      onClick={() => {
        if (armed()) p.onConfirm();
      }}
    />
  );
}
