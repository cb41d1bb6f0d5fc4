// The tray panel: machine header, banners, usage tiles, running containers and quick actions.
// Every click becomes one `panel_action`; the page reports its height so the window fits it.
import { createSignal, For, Index, Match, onCleanup, onMount, Show, Switch } from "solid-js";
import { command, setLanguage, subscribe, translateText, formatText } from "../ipc";
import { Button } from "../widgets/buttons";
import { StateDot } from "../widgets/StateDot";
import { BoxIcon, ChevronRightIcon, GearIcon, GlobeIcon, Icon, StopIcon, type IconProps } from "../widgets/icons";
import { LogoMark, Sparkline } from "../shared/Sparkline";
import { installShortcuts } from "../shared/shortcuts";
import type { PanelVM, QuickActionVM, TileVM } from "../view_models/panel";

const act = (action: string) => void command("panel_action", { action }).catch(() => {});

const SERIES_COLOUR: Record<string, string> = {
  cpu: "var(--series-cpu)",
  memory: "var(--series-memory)",
  network: "var(--series-network)",
};

const PANEL_STROKE = 1.6;

const ChipGlyph = (p: IconProps) => (
  <Icon strokeWidth={PANEL_STROKE} {...p}>
    <rect x="6" y="6" width="12" height="12" rx="2" />
    <rect x="9.5" y="9.5" width="5" height="5" rx=".8" />
    <path d="M9 3v3M15 3v3M9 18v3M15 18v3M3 9h3M3 15h3M18 9h3M18 15h3" />
  </Icon>
);
const MemoryGlyph = (p: IconProps) => (
  <Icon strokeWidth={PANEL_STROKE} {...p}>
    <rect x="3" y="7" width="18" height="9" rx="1.5" />
    <path d="M7 10v3M11 10v3M15 10v3M6 16v2.5M10 16v2.5M14 16v2.5M18 16v2.5" />
  </Icon>
);
const UpDownGlyph = (p: IconProps) => (
  <Icon strokeWidth={PANEL_STROKE} {...p}>
    <path d="M8 20V5M4 9l4-4 4 4" />
    <path d="M16 4v15M12 15l4 4 4-4" />
  </Icon>
);
const WindowGlyph = (p: IconProps) => (
  <Icon strokeWidth={PANEL_STROKE} {...p}>
    <rect x="3" y="4.5" width="18" height="15" rx="2.5" />
    <path d="M3 9h18" />
    <circle cx="6.3" cy="6.8" r=".35" fill="currentColor" />
    <circle cx="8.6" cy="6.8" r=".35" fill="currentColor" />
  </Icon>
);
const UpdateGlyph = (p: IconProps) => (
  <Icon strokeWidth={PANEL_STROKE} {...p}>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 7v9M8 12.5l4 4 4-4" />
  </Icon>
);
const DoorGlyph = (p: IconProps) => (
  <Icon strokeWidth={PANEL_STROKE} {...p}>
    <path d="M13 4H6a1.5 1.5 0 0 0-1.5 1.5v13A1.5 1.5 0 0 0 6 20h7" />
    <path d="M16 8l4 4-4 4M20 12H10" />
  </Icon>
);

function QuickIcon(p: { symbol: string }) {
  return (
    <Switch fallback={<DoorGlyph size={18} />}>
      <Match when={p.symbol === "open"}><WindowGlyph size={18} /></Match>
      <Match when={p.symbol === "stop"}><StopIcon size={18} /></Match>
      <Match when={p.symbol === "settings"}><GearIcon size={18} /></Match>
      <Match when={p.symbol === "update"}><UpdateGlyph size={18} /></Match>
    </Switch>
  );
}

function Tile(p: { tile: TileVM }) {
  return (
    <div class="tile" title={p.tile.tooltip ?? undefined} data-series={p.tile.series}>
      <div class="t-panel-tile-label tile-label">{p.tile.label}</div>
      <div class="tile-value-line">
        <Switch fallback={<UpDownGlyph size={18} />}>
          <Match when={p.tile.series === "cpu"}><ChipGlyph size={18} /></Match>
          <Match when={p.tile.series === "memory"}><MemoryGlyph size={18} /></Match>
        </Switch>
        <span class="t-panel-tile-value tile-value">{p.tile.value}</span>
      </div>
      <div class="tile-spark">
        <Sparkline ring={p.tile.ring} color={SERIES_COLOUR[p.tile.series] ?? "var(--series-network)"} width={56} height={18} />
      </div>
    </div>
  );
}

function QuickRow(p: { item: QuickActionVM; title?: string }) {
  return (
    <button
      type="button"
      class="quick-row"
      disabled={!p.item.enabled}
      title={p.title}
      onClick={() => act(p.item.action)}
    >
      <span class="quick-icon"><QuickIcon symbol={p.item.symbol} /></span>
      <span class="quick-title">{p.item.title}</span>
      <Show when={p.item.shortcut}>{(s) => <span class="t-shortcut quick-shortcut">{s()}</span>}</Show>
    </button>
  );
}

export function PanelPage() {
  const [vm, setVm] = createSignal<PanelVM | null>(null);
  let root!: HTMLDivElement;

  onMount(async () => {
    try {
      await setLanguage(String(await command("language")));
    } catch {
      // English stays.
    }
    await subscribe<PanelVM>("panel", setVm);
    try {
      setVm((await command<PanelVM>("panel_snapshot")) ?? null);
    } catch {
      // The first `panel` event fills the page.
    }
    let last = -1;
    const observer = new ResizeObserver(() => {
      const height = Math.ceil(root.getBoundingClientRect().height);
      if (height === last) return;
      last = height;
      void command("panel_resize", { height }).catch(() => {});
    });
    observer.observe(root);
    onCleanup(() => observer.disconnect());
    onCleanup(installShortcuts({ close: () => act("close") }));
  });

  return (
    <div class="panel" ref={root}>
      <Show when={vm()}>
        {(v) => (
          <>
            <div class="panel-header">
              <div class="panel-app-icon">
                <LogoMark size={36} filled />
              </div>
              <div class="panel-header-text">
                <div class="t-panel-title">{v().header.title}</div>
                <Show when={v().header.label}>
                  {(label) => (
                    <div class="panel-state-line">
                      <StateDot role={v().header.dot} size={7} pulsing={v().header.pulsing} />
                      <span>{label()}</span>
                    </div>
                  )}
                </Show>
              </div>
              <Switch>
                <Match when={v().header.start}>
                  <Button kind="primary" class="panel-start" label={translateText("common.start")} onClick={() => act("vm.start")} />
                </Match>
                <Match when={v().header.running && v().header.projects}>
                  <div class="panel-header-links">
                    <button type="button" class="header-link tnum" onClick={() => act("open")}>
                      {v().header.running}
                      <ChevronRightIcon size={10} strokeWidth={2.5} />
                    </button>
                    <button type="button" class="header-link tnum" onClick={() => act("open")}>
                      {v().header.projects}
                      <ChevronRightIcon size={10} strokeWidth={2.5} />
                    </button>
                  </div>
                </Match>
              </Switch>
            </div>
            <div class="panel-divider" />
            <Show when={v().banner.length > 0}>
              <div class="panel-banner">
                <For each={v().banner}>
                  {(item) => (
                    <div class="banner-row" classList={{ error: item.severity === "error" }}>
                      <span class="banner-row-text">{item.text}</span>
                      <Show when={item.action}>
                        {(a) => <Button class="banner-row-action" label={a().title} onClick={() => act(a().action)} />}
                      </Show>
                    </div>
                  )}
                </For>
              </div>
              <div class="panel-divider" />
            </Show>
            <Show when={v().tiles}>
              {(tiles) => (
                <>
                  <div class="panel-tiles">
                    <Index each={tiles()}>
                      {(tile, i) => (
                        <>
                          <Show when={i > 0}><div class="tile-divider" /></Show>
                          <Tile tile={tile()} />
                        </>
                      )}
                    </Index>
                  </div>
                  <div class="panel-divider" />
                </>
              )}
            </Show>
            <div class="panel-section">
              <button type="button" class="section-header" onClick={() => act("open")}>
                <span class="t-panel-section">{translateText("menubar.panelRunningSection.runningContainers")}</span>
                <span class="section-count tnum">{v().running.count}</span>
                <ChevronRightIcon size={11} strokeWidth={2.5} class="chevron" />
              </button>
              <Show
                when={v().running.groups.length > 0}
                fallback={<div class="panel-empty">{translateText("menubar.panelRunningSection.noRunningContainers")}</div>}
              >
                <For each={v().running.groups}>
                  {(group) => (
                    <>
                      <div class="panel-group-header">
                        <span class="panel-group-title">{group.title}</span>
                        <span class="panel-group-count tnum">{group.count}</span>
                      </div>
                      <For each={group.rows}>
                        {(row) => (
                          <button type="button" class="panel-row" data-id={row.id} onClick={() => act(`select:${row.id}`)}>
                            <span class="panel-row-dot"><StateDot role={row.paused ? "paused" : "running"} size={8} /></span>
                            <span class="panel-row-glyph"><BoxIcon size={16} /></span>
                            <span class="panel-row-text">
                              <span class="panel-row-title">{row.title}</span>
                              <Show when={row.chip}>
                                {(chip) => (
                                  <span class="panel-row-port">
                                    <span class="mono">{chip().port}</span>
                                    <Show when={chip().remote}>
                                      <GlobeIcon size={9} style={{ color: "var(--sys-orange)" }} />
                                    </Show>
                                    <Show when={row.more > 0}>
                                      <span>+{row.more}</span>
                                    </Show>
                                  </span>
                                )}
                              </Show>
                            </span>
                            <span class="t-panel-metric panel-metric-cpu">{row.cpu}</span>
                            <span class="t-panel-metric panel-metric-mem">{row.mem}</span>
                            <span class="t-panel-metric panel-metric-net" title={row.netTooltip ?? undefined}>{row.net}</span>
                            <ChevronRightIcon size={11} strokeWidth={2.5} class="chevron" />
                          </button>
                        )}
                      </For>
                    </>
                  )}
                </For>
                <Show when={v().running.more > 0}>
                  <button type="button" class="show-more" onClick={() => act("expand")}>
                    <span>{formatText("menubar.panelRunningSection.showMore", [String(v().running.more)])}</span>
                    <ChevronRightIcon size={11} strokeWidth={2.5} class="chevron" />
                  </button>
                </Show>
              </Show>
            </div>
            <div class="panel-divider" />
            <div class="panel-quick">
              <div class="quick-header t-panel-section">{translateText("menubar.panelQuickActions.quickActions")}</div>
              <For each={v().quick_actions}>{(item) => <QuickRow item={item} />}</For>
            </div>
            <div class="panel-divider" />
            <div class="panel-quit">
              <QuickRow item={v().quit} title={translateText("menubar.panelQuickActions.containersKeepRunning")} />
            </div>
          </>
        )}
      </Show>
    </div>
  );
}
