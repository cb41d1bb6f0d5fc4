// The ports page: the published ports of the running containers, grouped by repository and
// checkout. The native side owns the filter, search, selection and folded groups; the page draws
// the view, sends the user's choices and the chips' clicks back.
import { createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { t } from "../main/labels";
import { LogoMark } from "../shared/Sparkline";
import { Button } from "../widgets/buttons";
import { NeutralChip, PortBinding } from "../widgets/chips";
import { FilterChip } from "../widgets/FilterChip";
import { ChevronDownIcon, ChevronRightIcon, GlobeIcon, InfoIcon } from "../widgets/icons";
import { SearchField } from "../widgets/SearchField";
import { StateDot } from "../widgets/StateDot";
import type { PortLinkVM, PortsGroupVM, PortsPageVM, PortsRowVM } from "../view_models/ports";
import { followResourceView, send, showResourcePage } from "./follow";
import { BranchIcon, PlugOutIcon, StopCircleIcon } from "./resource_icons";
import "./resources.css";
import "./ports.css";

// Below this width a row shows its compact line and chips without their host addresses.
const COMPACT_BELOW = 562;

const globe = (size: number) => <GlobeIcon size={size} style={{ color: "var(--sys-orange)" }} />;

function chipClick(chip: PortLinkVM) {
  if (chip.click.kind === "open") send("open_url", { url: chip.click.value });
  else send("resources_copy", { text: chip.click.value });
}

function PortsRow(p: { row: PortsRowVM; compact: boolean }) {
  const select = () => send("resources_select", { page: "ports", id: p.row.id });
  return (
    <div
      class="ports-row"
      classList={{ selected: p.row.selected }}
      role="button"
      aria-selected={p.row.selected}
      data-id={p.row.id}
      onClick={select}
      onContextMenu={(e) => {
        e.preventDefault();
        select();
        send("resources_row_menu", { page: "ports", id: p.row.id });
      }}
    >
      <span class="ports-mark">
        <StateDot role={p.row.dot} size={9} title={p.row.status} />
      </span>
      <div class="ports-name">
        <span class="ports-title t-row-title" title={p.row.title}>{p.row.title}</span>
        <span class="ports-subtitle t-row-subtitle" title={p.row.subtitle}>{p.compact ? p.row.compact_line : p.row.subtitle}</span>
      </div>
      <Show when={!p.compact}>
        <span class="ports-status t-row-subtitle">{p.row.status}</span>
      </Show>
      <div class="ports-row-chips">
        <Show when={p.row.chips[0]}>
          {(chip) => (
            <PortBinding chip={chip()} showBind={!p.compact} title={chip().help} onClick={() => chipClick(chip())} />
          )}
        </Show>
        <Show when={p.row.more}>
          {(more) => (
            <span class="ports-more" title={p.row.more_help ?? undefined}>
              <NeutralChip text={more()} />
              <Show when={p.row.more_remote}>{globe(11)}</Show>
            </span>
          )}
        </Show>
      </div>
      <div class="ports-trailing">
        <button
          type="button"
          class="ports-stop"
          title={p.row.stop_help}
          aria-label={p.row.stop_help}
          onClick={(e) => {
            e.stopPropagation();
            send("action", { action: "container.stop", target: p.row.id });
          }}
        >
          <StopCircleIcon size={15} />
        </button>
        <ChevronRightIcon size={12} strokeWidth={2.5} class="ports-chevron" />
      </div>
    </div>
  );
}

function PortsGroup(p: { group: PortsGroupVM; compact: boolean }) {
  return (
    <div class="ports-card" data-group={p.group.id}>
      <button type="button" class="ports-group-header" aria-expanded={!p.group.collapsed} onClick={() => send("ports_toggle", { group: p.group.id })}>
        <span class="ports-group-disclosure">
          <Show when={p.group.collapsed} fallback={<ChevronDownIcon size={12} strokeWidth={2.5} />}>
            <ChevronRightIcon size={12} strokeWidth={2.5} />
          </Show>
        </span>
        <span class="ports-group-glyph">
          <Show when={p.group.kind === "repo"} fallback={<LogoMark size={22} />}>
            <BranchIcon size={18} />
          </Show>
        </span>
        <span class="ports-group-title t-row-title">{p.group.title}</span>
        <span class="ports-group-meta t-row-subtitle" title={p.group.meta}>{p.group.meta}</span>
        <span class="ports-group-count t-row-subtitle">{p.group.count}</span>
        <Show when={p.group.exposed}>
          {(exposed) => (
            <span class="ports-group-exposed t-row-subtitle" title={p.group.exposed_help}>
              {globe(10)}
              {exposed()}
            </span>
          )}
        </Show>
      </button>
      <Show when={!p.group.collapsed}>
        <For each={p.group.rows}>{(row) => <PortsRow row={row} compact={p.compact} />}</For>
        <For each={p.group.worktrees}>
          {(worktree) => (
            <>
              <Show when={p.group.show_worktrees}>
                <div class="ports-worktree t-row-subtitle">
                  <BranchIcon size={11} />
                  <span class="ports-worktree-title">{worktree.title}</span>
                  <Show when={worktree.branch}>{(branch) => <span class="ports-worktree-branch">{branch()}</span>}</Show>
                  <Show when={worktree.path}>{(path) => <span class="ports-worktree-path">{path()}</span>}</Show>
                </div>
              </Show>
              <For each={worktree.rows}>{(row) => <PortsRow row={row} compact={p.compact} />}</For>
            </>
          )}
        </For>
      </Show>
    </div>
  );
}

export function PortsPage() {
  const view = followResourceView<PortsPageVM>("ports");
  showResourcePage("ports");
  const [width, setWidth] = createSignal(600);
  let page!: HTMLDivElement;
  onMount(() => {
    const observer = new ResizeObserver(() => setWidth(page.getBoundingClientRect().width));
    observer.observe(page);
    onCleanup(() => observer.disconnect());
  });
  const compact = () => width() < COMPACT_BELOW;
  const set = (change: Record<string, unknown>) => send("ports_set", change);

  return (
    <div ref={page} class="resource-page ports-page" data-page="ports" classList={{ compact: compact() }}>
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
                        icon={chip.globe ? globe(11) : undefined}
                        count={chip.count}
                        selected={vm().filter === chip.id}
                        onClick={() => set({ filter: chip.id })}
                      />
                    )}
                  </For>
                </div>
                <button
                  type="button"
                  class="btn btn-secondary ports-stop-all"
                  title={vm().stop_all_help}
                  disabled={!vm().stop_all_enabled}
                  onClick={() => send("ports_stop_all")}
                >
                  <span class="ports-stop-square" />
                  <span>{vm().stop_all}</span>
                </button>
              </div>
            </div>
            <div class="ports-scroller">
              <Show when={vm().empty}>
                {(empty) => (
                  <div class="empty-state ports-empty">
                    <PlugOutIcon size={28} class="resource-empty-icon" />
                    <div class="t-empty-title">{empty().title}</div>
                    <Show when={empty().body}>
                      <div class="t-body13 empty-body">{empty().body}</div>
                    </Show>
                    <Show when={empty().filtered}>
                      <Button label={vm().clear_filters} onClick={() => set({ filter: "all", search: "" })} />
                    </Show>
                  </div>
                )}
              </Show>
              <For each={vm().groups}>{(group) => <PortsGroup group={group} compact={compact()} />}</For>
              <div class="resource-note t-row-subtitle">
                <InfoIcon size={13} />
                <span>{vm().note}</span>
              </div>
            </div>
          </>
        )}
      </Show>
    </div>
  );
}
