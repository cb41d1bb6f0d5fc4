// Port, bind and neutral chips and the count pill.
import { Show } from "solid-js";
import { GlobeIcon } from "./icons";
import type { PortChipVM } from "../view_models/common";

export const PortChip = (p: { port: string }) => <span class="chip chip-port t-chip-mono">{p.port}</span>;

export function BindChip(p: { bind: string; remote?: boolean }) {
  return (
    <span class="chip chip-bind t-chip-mono">
      {p.bind}
      <Show when={p.remote}>
        <GlobeIcon size={11} class="globe" style={{ color: "var(--sys-orange)" }} />
      </Show>
    </span>
  );
}

export const NeutralChip = (p: { text: string; tertiary?: boolean }) => (
  <span class="chip chip-neutral t-chip-mono" classList={{ tertiary: !!p.tertiary }}>{p.text}</span>
);

export function PortBinding(p: { chip: PortChipVM; showBind?: boolean; title?: string; onClick?: (e: MouseEvent) => void }) {
  const showBind = () => p.showBind ?? true;
  return (
    <span class="binding" role="button" tabindex={-1} title={p.title} onClick={(e) => p.onClick?.(e)}>
      <PortChip port={p.chip.port} />
      <Show when={showBind() && p.chip.bind}>
        <BindChip bind={p.chip.bind!} remote={p.chip.remote} />
      </Show>
      <Show when={!showBind() && p.chip.remote}>
        <span class="chip chip-neutral chip-globe">
          <GlobeIcon size={11} style={{ color: "var(--sys-orange)" }} />
        </span>
      </Show>
    </span>
  );
}

export const CountPill = (p: { count: number | string }) => <span class="count-pill t-count-pill">{p.count}</span>;
