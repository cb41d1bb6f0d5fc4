// The line icons of the inspector's cards and charts.
import { Match, Switch, type JSX } from "solid-js";

export function CardIcon(p: { kind: string; size?: number; style?: JSX.CSSProperties }) {
  return (
    <svg
      class="card-glyph"
      width={p.size ?? 18}
      height={p.size ?? 18}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={1.6}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      style={{ display: "block", "flex-shrink": 0, ...p.style }}
    >
      <Switch fallback={<circle cx="12" cy="12" r="8" />}>
        <Match when={p.kind === "status"}>
          <circle cx="12" cy="12" r="3" />
          <path d="M12 3v2.5M12 18.5V21M21 12h-2.5M5.5 12H3M18.4 5.6l-1.8 1.8M7.4 16.6l-1.8 1.8M18.4 18.4l-1.8-1.8M7.4 7.4 5.6 5.6" />
          <circle cx="12" cy="12" r="6.5" />
        </Match>
        <Match when={p.kind === "health"}>
          <path d="M12 20s-7.5-4.6-7.5-10A4.3 4.3 0 0 1 12 7.3 4.3 4.3 0 0 1 19.5 10c0 5.4-7.5 10-7.5 10Z" />
        </Match>
        <Match when={p.kind === "heart-fill"}>
          <path d="M12 20s-7.5-4.6-7.5-10A4.3 4.3 0 0 1 12 7.3 4.3 4.3 0 0 1 19.5 10c0 5.4-7.5 10-7.5 10Z" fill="currentColor" stroke="none" />
        </Match>
        <Match when={p.kind === "image"}>
          <path d="M12 2.8 20.5 7.4v9.2L12 21.2l-8.5-4.6V7.4Z" />
          <path d="M3.5 7.4 12 12l8.5-4.6M12 12v9.2" />
        </Match>
        <Match when={p.kind === "origin"}>
          <path d="M3 7a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z" />
        </Match>
        <Match when={p.kind === "ports"}>
          <circle cx="12" cy="5" r="2.2" />
          <circle cx="5" cy="19" r="2.2" />
          <circle cx="19" cy="19" r="2.2" />
          <path d="M10.9 6.9 6.1 17.1M13.1 6.9l4.8 10.2M7.2 19h9.6" stroke-dasharray="2 2.5" />
        </Match>
        <Match when={p.kind === "usage"}>
          <path d="M5 20v-6M10 20V9M15 20v-9M20 20V4" stroke-width="2" />
        </Match>
        <Match when={p.kind === "mounts"}>
          <ellipse cx="12" cy="6" rx="7.5" ry="2.8" />
          <path d="M4.5 6v12c0 1.5 3.4 2.8 7.5 2.8s7.5-1.3 7.5-2.8V6" />
          <path d="M4.5 12c0 1.5 3.4 2.8 7.5 2.8s7.5-1.3 7.5-2.8" />
        </Match>
        <Match when={p.kind === "environment"}>
          <rect x="3.5" y="4" width="17" height="16" rx="2.5" />
          <path d="M7.5 9h9M7.5 12.5h9M7.5 16h5" />
        </Match>
        <Match when={p.kind === "uptime"}>
          <circle cx="12" cy="12" r="8.5" />
          <path d="M12 7.5V12l3 2" />
        </Match>
        <Match when={p.kind === "restart"}>
          <path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3" />
          <path d="M19.5 4v4h-4" />
        </Match>
        <Match when={p.kind === "copy"}>
          <rect x="8.5" y="8.5" width="11.5" height="11.5" rx="2" />
          <path d="M15.5 8.5V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v7.5a2 2 0 0 0 2 2h2.5" />
        </Match>
        <Match when={p.kind === "chevron"}>
          <path d="m9 5 7 7-7 7" stroke-width="2.5" />
        </Match>
      </Switch>
    </svg>
  );
}
