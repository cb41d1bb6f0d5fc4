import { Show, type JSX } from "solid-js";
import { CountPill } from "./chips";
import { StateDot } from "./StateDot";

// A compact chip with a dot shows the dot and the count only (see base.css); its title is then
// its tooltip and its name. An icon in place of the dot stays beside the title.
export function FilterChip(p: {
  title: string;
  dot?: string | null;
  icon?: JSX.Element;
  count?: number | null;
  selected?: boolean;
  compact?: boolean;
  onClick?: () => void;
}) {
  const shortened = () => !!p.compact && !!p.dot;
  const name = () => (p.count === undefined || p.count === null ? p.title : `${p.title} ${p.count}`);
  return (
    <button
      type="button"
      class="filter-chip"
      classList={{ selected: !!p.selected, compact: !!p.compact }}
      aria-pressed={!!p.selected}
      title={shortened() ? p.title : undefined}
      aria-label={shortened() ? name() : undefined}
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
