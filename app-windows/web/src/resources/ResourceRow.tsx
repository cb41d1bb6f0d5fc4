// One image, volume or network of a list page.
import { For, Show, type Component } from "solid-js";
import { Dynamic } from "solid-js/web";
import { CapsuleBadge, HealthBadge } from "../widgets/badges";
import { ChevronRightIcon, type IconProps } from "../widgets/icons";
import type { BadgeVM, ResourceItemVM } from "../view_models/resources";

const Badge = (p: { badge: BadgeVM }) => (
  <Show when={p.badge.role} fallback={<CapsuleBadge text={p.badge.text} />}>
    {(role) => <HealthBadge role={role()} text={p.badge.text} />}
  </Show>
);

export function ResourceRow(p: {
  item: ResourceItemVM;
  first: boolean;
  glyph: Component<IconProps>;
  onSelect: () => void;
  onMenu: () => void;
}) {
  return (
    <div
      class="resource-row"
      classList={{ selected: p.item.selected, first: p.first }}
      role="button"
      aria-selected={p.item.selected}
      data-id={p.item.id}
      onClick={() => p.onSelect()}
      onContextMenu={(e) => {
        e.preventDefault();
        p.onMenu();
      }}
    >
      <div class="resource-glyph">
        <Dynamic component={p.glyph} size={15} />
      </div>
      <div class="resource-name">
        <div class="resource-title-line">
          <span class="resource-title t-row-title" title={p.item.title}>{p.item.title}</span>
          <Show when={p.item.more}>
            <span class="resource-more t-badge">{p.item.more}</span>
          </Show>
        </div>
        <div
          class="resource-subtitle"
          classList={{ "t-chip-mono": p.item.subtitle_mono, "t-row-subtitle": !p.item.subtitle_mono }}
          title={p.item.subtitle}
        >
          {p.item.subtitle}
        </div>
      </div>
      <div class="resource-badges">
        <Show when={p.item.badges[0]}>{(badge) => <Badge badge={badge()} />}</Show>
        <Show when={p.item.badges.length > 1}>
          <div class="resource-badge-line">
            <For each={p.item.badges.slice(1)}>{(badge) => <Badge badge={badge} />}</For>
          </div>
        </Show>
      </div>
      <div class="resource-metrics t-metric">
        <span class="resource-metric">{p.item.metric}</span>
        <span class="resource-age">{p.item.age}</span>
      </div>
      <ChevronRightIcon size={12} strokeWidth={2.5} class="resource-chevron" />
    </div>
  );
}
