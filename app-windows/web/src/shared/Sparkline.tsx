// The usage sparkline and the logo mark: both drawn from computed numbers only.
import { For, Match, Switch } from "solid-js";
import type { Ring } from "../view_models/common";
import { sparklineSegments } from "./sparkline_geometry";
import { logoDiamonds } from "./logo_mark_geometry";

let gradients = 0;

export function Sparkline(p: { ring?: Ring | null; color: string; width: number; height: number; class?: string }) {
  const gradient = `spark-fill-${++gradients}`;
  const segments = () => sparklineSegments(p.ring, p.width, p.height);
  return (
    <svg
      class={p.class ? `sparkline ${p.class}` : "sparkline"}
      width={p.width}
      height={p.height}
      viewBox={`0 0 ${p.width} ${p.height}`}
      preserveAspectRatio="none"
      overflow="visible"
      aria-hidden="true"
    >
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stop-color={p.color} stop-opacity=".28" />
          <stop offset="1" stop-color={p.color} stop-opacity="0" />
        </linearGradient>
      </defs>
      <For each={segments()}>
        {(seg) => (
          <Switch>
            <Match when={seg.kind === "dot" && seg}>
              {(d) => <circle cx={d().x} cy={d().y} r={0.75} fill={p.color} />}
            </Match>
            <Match when={seg.kind === "line" && seg}>
              {(l) => (
                <>
                  <polygon points={l().area} fill={`url(#${gradient})`} stroke="none" />
                  <polyline
                    points={l().points}
                    fill="none"
                    stroke={p.color}
                    stroke-width={1.5}
                    stroke-linecap="round"
                    stroke-linejoin="round"
                    vector-effect="non-scaling-stroke"
                  />
                </>
              )}
            </Match>
          </Switch>
        )}
      </For>
    </svg>
  );
}

let masks = 0;

export function LogoMark(p: { size: number; lineWidth?: number; filled?: boolean; class?: string }) {
  const id = `logo-mask-${++masks}`;
  const u = () => p.size / 18;
  const width = () => (p.lineWidth ?? 1.5) * u();
  const layers = () => logoDiamonds(p.size);
  const fill = () => (p.filled ? "currentColor" : "none");
  return (
    <svg
      class={p.class ? `logo-mark ${p.class}` : "logo-mark"}
      width={p.size}
      height={p.size}
      viewBox={`0 0 ${p.size} ${p.size}`}
      aria-hidden="true"
    >
      <defs>
        {/* Each lower sheet is hidden under the sheet above it, widened by one unit each side. */}
        <For each={[1, 2]}>
          {(layer) => (
            <mask id={`${id}-${layer}`} maskUnits="userSpaceOnUse" x="0" y="0" width={p.size} height={p.size}>
              <rect x="0" y="0" width={p.size} height={p.size} fill="white" />
              <polygon
                points={layers()[layer - 1].points}
                fill="black"
                stroke="black"
                stroke-width={width() + 2 * u()}
                stroke-linejoin="round"
              />
            </mask>
          )}
        </For>
      </defs>
      <For each={[2, 1, 0]}>
        {(layer) => (
          <polygon
            points={layers()[layer].points}
            fill={fill()}
            stroke="currentColor"
            stroke-width={width()}
            stroke-linejoin="round"
            mask={layer > 0 ? `url(#${id}-${layer})` : undefined}
          />
        )}
      </For>
    </svg>
  );
}
