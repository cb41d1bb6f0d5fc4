// Text buttons, icon buttons and key caps.
import { For, Show, type JSX } from "solid-js";

export function Button(p: {
  kind?: "primary" | "secondary" | "destructive";
  icon?: JSX.Element;
  label: string;
  class?: string;
  disabled?: boolean;
  title?: string;
  onClick?: (e: MouseEvent) => void;
}) {
  return (
    <button
      type="button"
      class={`btn btn-${p.kind ?? "secondary"}${p.class ? ` ${p.class}` : ""}`}
      disabled={p.disabled}
      title={p.title}
      onClick={(e) => p.onClick?.(e)}
    >
      <Show when={p.icon}>{p.icon}</Show>
      <span>{p.label}</span>
    </button>
  );
}

export function IconButton(p: {
  icon: JSX.Element;
  size?: number;
  borderless?: boolean;
  label: string;
  disabled?: boolean;
  onClick?: (e: MouseEvent) => void;
}) {
  const size = () => `${p.size ?? 28}px`;
  return (
    <button
      type="button"
      class="icon-btn"
      classList={{ borderless: !!p.borderless }}
      style={{ width: size(), height: size() }}
      aria-label={p.label}
      title={p.label}
      disabled={p.disabled}
      onClick={(e) => p.onClick?.(e)}
    >
      {p.icon}
    </button>
  );
}

export const Keycaps = (p: { keys: string[] }) => (
  <span class="keycaps" aria-hidden="true">
    <For each={p.keys}>{(k) => <span class="keycap">{k}</span>}</For>
  </span>
);
