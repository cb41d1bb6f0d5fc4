// The images, volumes and networks pages: one component over the pushed view of each. The native
// side owns the list, its filter, search, sort and selection; the page renders the view, sends the
// user's choices back and opens the sheets.
import { createSignal, For, Match, onMount, Show, Switch, type Component, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import { t } from "../main/labels";
import { Button, IconButton } from "../widgets/buttons";
import { FilterChip } from "../widgets/FilterChip";
import { PopupSelect } from "../widgets/PopupSelect";
import { SearchField } from "../widgets/SearchField";
import { DriveIcon, LayersIcon, MoreIcon, NetworkIcon, PlusIcon, SearchIcon, WarningIcon, type IconProps } from "../widgets/icons";
import type { ListPageName, ResourcePageVM, SheetRequest } from "../view_models/resources";
import { followResourceView, send, showResourcePage } from "./follow";
import { PullIcon } from "./resource_icons";
import { ResourceSheetHost } from "./ResourceSheetHost";
import { openResourceSheet } from "./sheet_slot";
import { ResourceRow } from "./ResourceRow";
import "./resources.css";

// What sets each page apart beyond its pushed view: the glyph of its empty state and the primary
// button in its header.
interface PageDefinition {
  glyph: Component<IconProps>;
  action: { icon: () => JSX.Element; label: string; help: string; opens: SheetRequest };
}

const PAGES: Record<ListPageName, PageDefinition> = {
  images: {
    glyph: LayersIcon,
    action: {
      icon: () => <PullIcon size={13} />,
      label: "resources.resourceHeaderActions.pull",
      help: "resources.resourceHeaderActions.pullAnImageFromARegistry",
      opens: { sheet: "pull", page: "images", target: "" },
    },
  },
  volumes: {
    glyph: DriveIcon,
    action: {
      icon: () => <PlusIcon size={13} strokeWidth={2.25} />,
      label: "resources.resourceHeaderActions.new",
      help: "resources.resourceHeaderActions.createAVolume",
      opens: { sheet: "create", page: "volumes", target: "" },
    },
  },
  networks: {
    glyph: NetworkIcon,
    action: {
      icon: () => <PlusIcon size={13} strokeWidth={2.25} />,
      label: "resources.resourceHeaderActions.new",
      help: "resources.resourceHeaderActions.createANetwork",
      opens: { sheet: "create", page: "networks", target: "" },
    },
  },
};

// The page's own buttons, placed in the window's page header, and the More button whose native
// menu offers the page's sheets.
export function ResourceHeaderActions(p: { page: string; children?: JSX.Element }) {
  const [mount, setMount] = createSignal<HTMLElement | null>(null);
  onMount(() => setMount(document.querySelector<HTMLElement>(".page-header-actions")));
  return (
    <Show when={mount()}>
      {(el) => (
        <Portal mount={el()}>
          <div class="resource-header-actions">
            {p.children}
            <IconButton
              icon={<MoreIcon size={14} />}
              label={t("components.buttons.more")}
              onClick={() => send("resources_header_menu", { page: p.page })}
            />
          </div>
        </Portal>
      )}
    </Show>
  );
}

export function ResourceListPage(p: { page: ListPageName }) {
  const definition = PAGES[p.page];
  const view = followResourceView<ResourcePageVM>(p.page);
  showResourcePage(p.page);
  let list: HTMLDivElement | undefined;

  const set = (change: Record<string, unknown>) => send("resources_set", { page: p.page, ...change });
  const select = (id: string) => send("resources_select", { page: p.page, id });
  const items = () => view()?.items ?? [];
  const sortTitle = (id: string) => view()?.sorts.find((s) => s.id === id)?.title ?? id;

  // The list takes the focus once, when the first view has drawn it.
  let focusedOnce = false;
  const focusList = (el: HTMLDivElement) => {
    list = el;
    if (!focusedOnce) {
      focusedOnce = true;
      queueMicrotask(() => el.isConnected && el.focus());
    }
  };

  const move = (step: 1 | -1) => {
    const all = items();
    if (all.length === 0) return;
    const at = all.findIndex((item) => item.selected);
    const next = at < 0 ? (step > 0 ? 0 : all.length - 1) : Math.min(all.length - 1, Math.max(0, at + step));
    select(all[next].id);
    list?.querySelectorAll(".resource-row")[next]?.scrollIntoView({ block: "nearest" });
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      move(e.key === "ArrowDown" ? 1 : -1);
    } else if (e.key === "Delete" || e.key === "Backspace") {
      const chosen = items().find((item) => item.selected);
      if (!chosen) return;
      e.preventDefault();
      if (chosen.removable) openResourceSheet({ sheet: "remove", page: p.page, target: chosen.remove_target });
    }
  };

  return (
    <div class="resource-page" data-page={p.page}>
      <ResourceHeaderActions page={p.page}>
        <Button
          kind="primary"
          class="resource-primary"
          icon={definition.action.icon()}
          label={t(definition.action.label)}
          title={t(definition.action.help)}
          onClick={() => openResourceSheet(definition.action.opens)}
        />
      </ResourceHeaderActions>
      <ResourceSheetHost />
      <Show when={view()}>
        {(vm) => (
          <>
            <div class="page-pad">
              <SearchField value={vm().search} placeholder={vm().placeholder} clearLabel={t("common.clear")} onInput={(search) => set({ search })} />
              <div class="resource-filter-row">
                <div class="filter-chips">
                  <For each={vm().chips}>
                    {(chip) => (
                      <FilterChip
                        title={chip.title}
                        dot={chip.dot}
                        count={chip.count}
                        selected={vm().filter === chip.id}
                        onClick={() => set({ filter: chip.id })}
                      />
                    )}
                  </For>
                </div>
                <div class="resource-sort">
                  <span class="sort-label">{vm().sort_label}</span>
                  <PopupSelect
                    value={vm().sort}
                    options={vm().sorts.map((s) => s.id)}
                    title={sortTitle}
                    label={vm().sort_label}
                    onChange={(sort) => set({ sort })}
                  />
                </div>
              </div>
            </div>
            <div ref={focusList} class="resource-scroller" role="list" tabindex="0" aria-label={vm().placeholder} onKeyDown={onKey}>
              <Switch>
                <Match when={vm().loading}>
                  <div class="resource-spinner" />
                </Match>
                <Match when={true}>
                  <Show when={vm().failed}>
                    {(failed) => (
                      <div class="empty-state resource-failed">
                        <WarningIcon size={28} class="resource-failed-icon" />
                        <div class="t-empty-title">{failed().title}</div>
                        <div class="t-body13 empty-body selectable">{failed().message}</div>
                      </div>
                    )}
                  </Show>
                  <Show when={vm().empty}>
                    {(empty) => (
                      <div class="empty-state resource-empty">
                        <Show when={empty().filtered} fallback={<definition.glyph size={28} class="resource-empty-icon" />}>
                          <SearchIcon size={28} class="resource-empty-icon" />
                        </Show>
                        <div class="t-empty-title">{empty().title}</div>
                        <div class="t-body13 empty-body">{empty().body}</div>
                        <Show when={empty().filtered}>
                          <Button label={t("common.clearFilters")} onClick={() => set({ filter: "all", search: "" })} />
                        </Show>
                      </div>
                    )}
                  </Show>
                  <Show when={vm().items.length > 0}>
                    <div class="resource-card">
                      <For each={vm().items}>
                        {(item, i) => (
                          <ResourceRow
                            item={item}
                            first={i() === 0}
                            glyph={definition.glyph}
                            onSelect={() => {
                              list?.focus();
                              select(item.id);
                            }}
                            onMenu={() => {
                              select(item.id);
                              send("resources_row_menu", { page: p.page, id: item.id });
                            }}
                          />
                        )}
                      </For>
                    </div>
                  </Show>
                </Match>
              </Switch>
            </div>
          </>
        )}
      </Show>
    </div>
  );
}
