import { Show } from "solid-js";
import { StateDot } from "../widgets/StateDot";
import { CapsuleBadge, HealthBadge } from "../widgets/badges";
import { NeutralChip, PortBinding } from "../widgets/chips";
import { ChevronRightIcon, GlobeIcon } from "../widgets/icons";
import type { PortChipVM } from "../view_models/common";
import type { ContainerRowVM } from "../view_models/containers";
import { tierColumns, type WidthTier } from "./width_tiers";
import { t, tf } from "./labels";

export function ContainerRow(p: {
  row: ContainerRowVM;
  position: "middle" | "bottom";
  first: boolean;
  focused: boolean;
  tier: WidthTier;
  onSelect: (id: string) => void;
  onMenu: (id: string) => void;
}) {
  const cols = () => tierColumns(p.tier);
  const hasBadges = () => p.row.badge !== null || p.row.oom || p.row.exitCode !== null;
  // The tight tier has room for one capsule: an OOM or exit-code capsule wins over a plain badge.
  const showBadge = () =>
    p.row.badge !== null && (p.row.badgeRole !== null || p.tier !== "tight" || !(p.row.oom || p.row.exitCode !== null));
  const chip = () => p.row.chips[0];
  // The tight tier's ports column holds the host port alone; the whole binding is its tooltip.
  const shownChip = (c: PortChipVM) => (p.tier === "tight" ? { ...c, port: c.port.split("\u2009")[0] } : c);
  const chipTitle = (c: PortChipVM) => (c.bind ? `${c.port} ${c.bind}` : c.port);
  return (
    <div
      role="button"
      tabindex={-1}
      class={`row card-slice slice-${p.position}`}
      classList={{ selected: p.row.selected, focused: p.focused, first: p.first }}
      aria-selected={p.row.selected}
      onClick={() => p.onSelect(p.row.id)}
      onContextMenu={(e) => {
        e.preventDefault();
        p.onMenu(p.row.id);
      }}
    >
      <div class="row-dot">
        <StateDot role={p.row.dot} size={9} title={p.row.state} />
      </div>
      <div class="row-name">
        <div class="t-row-title row-title">{p.row.title}</div>
        <div class="t-row-subtitle row-subtitle">{p.row.subtitle}</div>
      </div>
      <div class="row-status" style={{ width: `${cols().status}px` }}>
        <div class="t-row-status row-status-line" title={p.row.status}>{p.row.status}</div>
        <Show when={hasBadges()}>
          <div class="row-badges">
            <Show when={showBadge()}>
              <Show when={p.row.badgeRole} fallback={<CapsuleBadge text={p.row.badge!} title={p.row.badge!} />}>
                {(role) => <HealthBadge role={role()} text={p.row.badge!} />}
              </Show>
            </Show>
            <Show
              when={p.row.oom}
              fallback={
                <Show when={p.row.exitCode !== null}>
                  <CapsuleBadge
                    role="unhealthy"
                    text={String(p.row.exitCode)}
                    title={tf("containers.containerRow.exitCode", p.row.exitCode)}
                  />
                </Show>
              }
            >
              <CapsuleBadge
                role="unhealthy"
                text={t("containers.containerRow.oom")}
                title={t("containers.containerRow.killedForLackOfMemory")}
              />
            </Show>
          </div>
        </Show>
      </div>
      <div class="row-ports" style={{ width: `${cols().ports}px` }}>
        <Show when={chip()} fallback={<NeutralChip text="—" tertiary />}>
          {(c) => (
            <span class="row-ports-line">
              <PortBinding chip={shownChip(c())} showBind={p.tier === "regular"} title={chipTitle(c())} />
              <Show when={p.tier === "tight" && c().remote}>
                <GlobeIcon size={11} style={{ color: "var(--sys-orange)" }} />
              </Show>
              <Show when={p.tier !== "tight" && p.row.more_ports > 0}>
                <NeutralChip text={`+${p.row.more_ports}`} />
              </Show>
            </span>
          )}
        </Show>
      </div>
      <div
        class="row-metrics t-metric"
        classList={{ tight: p.tier === "tight" }}
        style={{ width: `${cols().metrics}px` }}
        title={p.row.mem ? `${p.row.cpu} · ${p.row.mem}` : p.row.cpu}
      >
        <div>{p.row.cpu}</div>
        <Show when={p.row.mem}>
          <div>{p.row.mem}</div>
        </Show>
      </div>
      <div class="row-chevron" style={{ width: `${cols().chevron}px` }}>
        <ChevronRightIcon size={12} strokeWidth={2.5} />
      </div>
    </div>
  );
}
