// The one command a sheet runs at a time: busy while it runs, and the refusal's text as the
// sheet's error until the next attempt.
import { createSignal } from "solid-js";

// The text of a refused command: an error's message, else the text it was refused with.
export const refusalText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function sheetAction() {
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const run = async (act: () => Promise<void>) => {
    if (busy()) return;
    setBusy(true);
    setError(null);
    try {
      await act();
    } catch (e) {
      setError(refusalText(e));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, run };
}
