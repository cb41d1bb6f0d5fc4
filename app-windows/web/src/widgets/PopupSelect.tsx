import { For } from "solid-js";
import { ChevronDownIcon } from "./icons";

export function PopupSelect<T extends string>(p: {
  value: T;
  options: T[];
  title: (value: T) => string;
  label: string;
  height?: number;
  onChange: (value: T) => void;
}) {
  return (
    <label class="popup-btn" title={p.label} style={{ height: `${p.height ?? 26}px` }}>
      <span class="popup-value">{p.title(p.value)}</span>
      <ChevronDownIcon size={9} strokeWidth={2.5} class="popup-chevron" />
      <select aria-label={p.label} value={p.value} onChange={(e) => p.onChange(e.currentTarget.value as T)}>
        <For each={p.options}>{(o) => <option value={o} selected={o === p.value}>{p.title(o)}</option>}</For>
      </select>
    </label>
  );
}
