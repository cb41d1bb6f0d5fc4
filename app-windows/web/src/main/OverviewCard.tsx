// The frame and value lines shared by the inspector's overview cards.
import { Show, type JSX } from "solid-js";
import { StateDot } from "../widgets/StateDot";
import { stateTextColour } from "../widgets/roles";
import { CardIcon } from "./CardIcon";
import type { InspectorCardVM } from "../view_models/inspector";

export function OverviewCard(p: { card: InspectorCardVM; class?: string; accessory?: JSX.Element; children: JSX.Element }) {
  return (
    <div class={`card card-padded overview-card${p.class ? ` ${p.class}` : ""}`} data-kind={p.card.kind}>
      <span class="card-icon">
        <CardIcon kind={p.card.kind} size={18} style={{ color: "var(--text-secondary)" }} />
      </span>
      <div class="card-content">
        <div class="t-card-label card-label">{p.card.label}</div>
        {p.children}
      </div>
      <Show when={p.accessory}>{p.accessory}</Show>
    </div>
  );
}

export function CardValue(p: { card: InspectorCardVM; large?: boolean }) {
  return (
    <div class="card-lines">
      <div class="card-value-line">
        <Show when={p.card.role}>{(role) => <StateDot role={role()} size={8} />}</Show>
        <span
          class={p.large ? "t-card-value-large tnum" : "t-card-value tnum"}
          style={{ color: p.card.role ? stateTextColour(p.card.role) : "var(--text-primary)" }}
        >
          {p.card.value}
        </span>
      </div>
      <Show when={p.card.detail}>
        {(detail) => (
          <div class={`${p.large ? "t-card-detail-small" : "t-card-detail"} tnum card-detail`} title={detail()}>
            {detail()}
          </div>
        )}
      </Show>
    </div>
  );
}
