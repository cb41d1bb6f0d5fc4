// Health, capsule and state badges: a role colours the text and tints the background.
import { Show } from "solid-js";
import { StateDot } from "./StateDot";
import { dotColour, stateTextColour } from "./roles";

export function HealthBadge(p: { role: string; text: string }) {
  return (
    <span class="health-badge t-badge" style={{ color: stateTextColour(p.role) }}>
      <StateDot role={p.role} size={6} />
      {p.text}
    </span>
  );
}

const tint = (role: string, percent: number) =>
  `color-mix(in srgb, ${dotColour(role) ?? "transparent"} ${percent}%, transparent)`;

export function CapsuleBadge(p: { text: string; title?: string; role?: string | null }) {
  return (
    <span
      class="capsule-badge t-badge"
      title={p.title}
      style={p.role ? { color: stateTextColour(p.role), background: tint(p.role, 16) } : undefined}
    >
      {p.text}
    </span>
  );
}

export function StateBadge(p: { role: string; text: string }) {
  return (
    <span class="state-badge" style={{ color: stateTextColour(p.role), background: tint(p.role, 14) }}>
      <StateDot role={p.role} size={7} />
      <Show when={p.text}>{p.text}</Show>
    </span>
  );
}
