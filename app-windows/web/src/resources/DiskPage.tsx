// The disk page: the engine's disk usage by kind with a bar of their sizes, the data disk image and
// the free space. The native side measures when the page is shown and on Refresh.
import { For, Show, type Component } from "solid-js";
import { Dynamic } from "solid-js/web";
import { Button } from "../widgets/buttons";
import { BoxIcon, DiskIcon, DriveIcon, InfoIcon, LayersIcon, RefreshIcon, WarningIcon, type IconProps } from "../widgets/icons";
import type { CardVM, DiskKind, DiskPageVM, DiskRowVM } from "../view_models/disk";
import { followResourceView, send, showResourcePage } from "./follow";
import { ResourceHeaderActions } from "./ResourceListPage";
import { ResourceSheetHost } from "./ResourceSheetHost";
import { DocumentIcon, HammerIcon, MonitorIcon } from "./resource_icons";
import "./resources.css";
import "./disk.css";

const KINDS: Record<DiskKind, { glyph: Component<IconProps>; colour: string }> = {
  images: { glyph: LayersIcon, colour: "var(--sys-blue)" },
  containers: { glyph: BoxIcon, colour: "var(--series-network)" },
  volumes: { glyph: DriveIcon, colour: "var(--sys-purple)" },
  build: { glyph: HammerIcon, colour: "var(--text-tertiary)" },
};

// Each row with a size gets a segment of its share, never narrower than 2 pixels (the stylesheet's
// minimum width).
export function UsageBar(p: { rows: DiskRowVM[] }) {
  const total = () => Math.max(1, p.rows.reduce((sum, row) => sum + row.size, 0));
  return (
    <div class="disk-bar">
      <For each={p.rows.filter((row) => row.size > 0)}>
        {(row) => (
          <span
            class="disk-bar-segment"
            data-kind={row.kind}
            style={{ width: `${(100 * row.size) / total()}%`, background: KINDS[row.kind].colour }}
          />
        )}
      </For>
    </div>
  );
}

function Card(p: { card: CardVM; glyph: Component<IconProps>; name: string }) {
  return (
    <div class="disk-card" data-card={p.name}>
      <Dynamic component={p.glyph} size={18} class="disk-card-glyph" />
      <div class="disk-card-text">
        <div class="t-row-subtitle disk-card-label">{p.card.label}</div>
        <div class="t-card-value disk-card-value">{p.card.value}</div>
        <div class="t-row-subtitle disk-card-detail" title={p.card.detail}>{p.card.detail}</div>
      </div>
    </div>
  );
}

export function DiskPage() {
  const view = followResourceView<DiskPageVM>("disk");
  showResourcePage("disk");
  return (
    <div class="resource-page disk-page" data-page="disk">
      <ResourceHeaderActions page="disk">
        <Show when={view()}>
          {(vm) => (
            <>
              <Show when={vm().loading}>
                <div class="resource-spinner" />
              </Show>
              <Button class="disk-refresh" icon={<RefreshIcon size={13} />} label={vm().refresh} title={vm().refresh_help} onClick={() => send("disk_refresh")} />
            </>
          )}
        </Show>
      </ResourceHeaderActions>
      <ResourceSheetHost />
      <Show when={view()}>
        {(vm) => (
          <div class="disk-scroller">
            <Show when={vm().error}>
              {(error) => (
                <div class="disk-error t-body13">
                  <WarningIcon size={14} class="disk-error-icon" />
                  <span class="selectable">{error()}</span>
                </div>
              )}
            </Show>
            <div class="disk-usage-card">
              <div class="disk-head">
                <DiskIcon size={18} class="disk-card-glyph" />
                <span class="t-row-title">{vm().label}</span>
                <span class="disk-total">{vm().total}</span>
                <Show when={vm().updated}>
                  <span class="disk-updated t-row-subtitle" title={vm().updated_help ?? undefined}>{vm().updated}</span>
                </Show>
              </div>
              <Show
                when={vm().rows}
                fallback={
                  <div class="disk-waiting">
                    <Show when={vm().error && !vm().loading} fallback={<div class="resource-spinner" />}>
                      <div class="disk-unavailable t-body13">{vm().unavailable}</div>
                    </Show>
                  </div>
                }
              >
                {(rows) => (
                  <>
                    <UsageBar rows={rows()} />
                    <div class="disk-hairline" />
                    {/* Narrow columns shorten a long title; its tooltip keeps it whole. */}
                    <div class="disk-row disk-header t-row-subtitle">
                      <span class="disk-kind">{vm().header.kind}</span>
                      <span class="disk-num" title={vm().header.total}>{vm().header.total}</span>
                      <span class="disk-num" title={vm().header.active}>{vm().header.active}</span>
                      <span class="disk-num disk-size" title={vm().header.size}>{vm().header.size}</span>
                      <span class="disk-num disk-reclaimable" title={vm().header.reclaimable}>{vm().header.reclaimable}</span>
                    </div>
                    <For each={rows()}>
                      {(row) => (
                        <div class="disk-row" data-kind={row.kind}>
                          <span class="disk-kind">
                            <span class="disk-swatch" style={{ background: KINDS[row.kind].colour }} />
                            <Dynamic component={KINDS[row.kind].glyph} size={14} />
                            <span class="t-row-title">{row.title}</span>
                          </span>
                          <span class="disk-num t-metric">{row.total}</span>
                          <span class="disk-num t-metric">{row.active}</span>
                          <span class="disk-num disk-size t-metric">{row.size_text}</span>
                          <span class="disk-num disk-reclaimable t-metric">{row.reclaimable_text}</span>
                        </div>
                      )}
                    </For>
                  </>
                )}
              </Show>
            </div>
            <Show when={vm().note}>
              <div class="resource-note t-row-subtitle">
                <InfoIcon size={13} />
                <span>{vm().note}</span>
              </div>
            </Show>
            <div class="disk-cards">
              <Card card={vm().data_disk} glyph={DocumentIcon} name="data_disk" />
              <Card card={vm().host_free} glyph={MonitorIcon} name="host_free" />
            </div>
          </div>
        )}
      </Show>
    </div>
  );
}
