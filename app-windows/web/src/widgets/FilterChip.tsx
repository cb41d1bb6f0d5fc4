import { Show, type JSX } from "solid-js";
import { CountPill } from "./chips";
import { StateDot } from "./StateDot";

// A compact chip only draws tighter: it keeps its label, since two chips may share a dot's colour.
export function FilterChip(p: {
  title: string;
  dot?: string | null;
  icon?: JSX.Element;
  count?: number | null;
  selected?: boolean;
  compact?: boolean;
  onClick?: () => void;
}) {
  return (
    <button
      type="button"
      class="filter-chip"
      classList={{ selected: !!p.selected, compact: !!p.compact }}
      aria-pressed={!!p.selected}
      onClick={() => p.onClick?.()}
    >
      <Show when={p.dot}>
        <StateDot role={p.dot} size={7} />
      </Show>
      {p.icon}
      <span class="label">{p.title}</span>
      <Show when={p.count !== undefined && p.count !== null}>
        <CountPill count={p.count!} />
      </Show>
    </button>
  );
}
