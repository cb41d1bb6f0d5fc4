// The main window's own labels. They are drawn in English first and drawn once more when the
// start sequence has loaded the interface language; a later language change only affects labels
// drawn after it, as every page of the program behaves.
import { createSignal } from "solid-js";
import { formatText, translateText } from "../ipc";

const [epoch, setEpoch] = createSignal(0);

export const redrawLabels = () => setEpoch(epoch() + 1);

export function t(key: string): string {
  epoch();
  return translateText(key);
}

export function tf(key: string, ...args: unknown[]): string {
  epoch();
  return formatText(key, args);
}
