// The containers page: search, filter chips, sort menu and the virtual list of project cards.
import { createEffect, createMemo, createSignal, For, Match, onCleanup, onMount, Show, Switch } from "solid-js";
import { SearchField } from "../widgets/SearchField";
import { FilterChip } from "../widgets/FilterChip";
import { PopupSelect } from "../widgets/PopupSelect";
import type { ContainerFilter, ContainerListVM, ContainerSort } from "../view_models/containers";
import { buildListItems, layoutItems, type ListItem } from "./list_items";
import { visibleWindow } from "./visible_window";
import { chipsCompact, rowMinWidth, showSortLabel, widthTier } from "./width_tiers";
import { GroupHeader } from "./GroupHeader";
import { ContainerRow } from "./ContainerRow";
import { t } from "./labels";

const CHIPS: { id: ContainerFilter; title: string; dot: string | null }[] = [
  { id: "all", title: "common.all", dot: null },
  { id: "running", title: "common.running", dot: "running" },
  { id: "stopped", title: "common.stopped", dot: null },
  { id: "healthy", title: "common.healthy", dot: "running" },
  { id: "unhealthy", title: "common.unhealthy", dot: "unhealthy" },
];

const SORTS: { id: ContainerSort; title: string }[] = [
  { id: "name", title: "common.name" },
  { id: "status", title: "app.windowState.status" },
  { id: "created", title: "common.created" },
  { id: "cpu", title: "common.cpu" },
  { id: "memory", title: "common.memory" },
];

const FIRST_ROW_MARK = "pemrow:first-row";

export interface ListHandlers {
  onSearch: (text: string) => void;
  onFilter: (filter: ContainerFilter) => void;
  onSort: (sort: ContainerSort) => void;
  onSelect: (id: string) => void;
  onToggleGroup: (project: string) => void;
  onRowMenu: (id: string) => void;
  onGroupMenu: (project: string) => void;
}

export function ContainerList(p: { vm: ContainerListVM; focused: boolean; registerSearch: (el: HTMLInputElement) => void } & ListHandlers) {
  const [scrollTop, setScrollTop] = createSignal(0);
  const [size, setSize] = createSignal({ width: 580, height: 600 });

  const items = createMemo(() => buildListItems(p.vm));
  const layout = createMemo(() => {
    const list = items();
    return { ...layoutItems(list), heights: list.map((i) => i.height) };
  });
  const byKey = createMemo(() => new Map(items().map((item, i) => [item.key, { item, offset: layout().offsets[i] }])));
  const drawnKeys = createMemo(() => {
    const { offsets, heights } = layout();
    const w = visibleWindow(offsets, heights, scrollTop(), size().height);
    return items().slice(w.start, w.end).map((i) => i.key);
  });
  const tier = () => widthTier(size().width);

  createEffect(() => {
    if (items().length === 0 || performance.getEntriesByName(FIRST_ROW_MARK, "mark").length > 0) return;
    requestAnimationFrame(() => {
      if (performance.getEntriesByName(FIRST_ROW_MARK, "mark").length === 0) performance.mark(FIRST_ROW_MARK);
    });
  });

  let scroller!: HTMLDivElement;
  onMount(() => {
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1].contentRect;
      setSize({ width: box.width, height: box.height });
    });
    observer.observe(scroller);
    onCleanup(() => observer.disconnect());
  });

  const renderItem = (key: string) => {
    const entry = () => byKey().get(key);
    return (
      <Show when={entry()}>
        {(e) => (
          <div
            class="list-item"
            data-key={key}
            style={{ transform: `translateY(${e().offset}px)`, height: `${e().item.height}px` }}
          >
            <ItemBody item={e().item} />
          </div>
        )}
      </Show>
    );
  };

  const ItemBody = (ip: { item: ListItem }) => (
    <Switch>
      <Match when={ip.item.kind === "group" && ip.item}>
        {(g) => <GroupHeader group={g().group} onToggle={p.onToggleGroup} onMenu={p.onGroupMenu} />}
      </Match>
      <Match when={ip.item.kind === "other"}>
        <div class="other-header card-slice slice-top" role="heading" aria-level={2}>
          {t("containers.groupCard.otherContainers")}
        </div>
      </Match>
      <Match when={ip.item.kind === "row" && ip.item}>
        {(r) => (
          <ContainerRow
            row={r().row}
            position={r().position}
            first={r().first}
            focused={p.focused}
            tier={tier()}
            onSelect={p.onSelect}
            onMenu={p.onRowMenu}
          />
        )}
      </Match>
    </Switch>
  );

  return (
    <div class="containers-page">
      <div class="page-pad">
        <SearchField
          value={p.vm.search}
          placeholder={t("components.searchField.searchContainersImagesOrProjects")}
          clearLabel={t("common.clear")}
          onInput={p.onSearch}
          ref={p.registerSearch}
        />
      </div>
      <div class="page-pad filter-row">
        <div class="filter-chips" classList={{ compact: chipsCompact(size().width) }}>
          <For each={CHIPS}>
            {(chip) => (
              <FilterChip
                title={t(chip.title)}
                dot={chip.dot}
                count={chip.id === "all" ? null : p.vm.counts[chip.id]}
                selected={p.vm.filter === chip.id}
                compact={chipsCompact(size().width)}
                onClick={() => p.onFilter(chip.id)}
              />
            )}
          </For>
        </div>
        <div class="sort-menu">
          <Show when={showSortLabel(size().width)}>
            <span class="sort-label">{t("components.filterRow.sortBy")}</span>
          </Show>
          <PopupSelect
            value={p.vm.sort}
            options={SORTS.map((s) => s.id)}
            title={(id) => t(SORTS.find((s) => s.id === id)!.title)}
            label={t("components.filterRow.sortBy")}
            onChange={p.onSort}
          />
        </div>
      </div>
      <div
        class="list-scroller"
        role="list"
        aria-label={t("common.containers")}
        ref={scroller}
        onScroll={() => setScrollTop(scroller.scrollTop)}
      >
        <Show
          when={p.vm.empty}
          fallback={
            <div class="list-spacer" style={{ height: `${layout().total}px`, "min-width": `${rowMinWidth(tier())}px` }}>
              <For each={drawnKeys()}>{renderItem}</For>
            </div>
          }
        >
          {(empty) => (
            <div class="empty-state">
              <div class="t-empty-title">{empty().title}</div>
              <div class="t-body13 empty-body">{empty().body}</div>
              <Show when={empty().clearable}>
                <button
                  type="button"
                  class="btn btn-secondary"
                  onClick={() => {
                    p.onSearch("");
                    p.onFilter("all");
                  }}
                >
                  {t("common.clearFilters")}
                </button>
              </Show>
            </div>
          )}
        </Show>
      </div>
    </div>
  );
}
