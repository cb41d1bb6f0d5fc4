// The detail pane: the selected container's header, its action buttons and five tabs.
import { Match, Show, Switch } from "solid-js";
import { Button } from "../widgets/buttons";
import { StateDot } from "../widgets/StateDot";
import { ChevronDownIcon, CloseCircleIcon, OpenIcon, PlayIcon, StopIcon } from "../widgets/icons";
import type { InspectorHeaderVM, OverviewVM, StatsVM } from "../view_models/inspector";
import { SegmentedControl } from "./SegmentedControl";
import { OverviewTab } from "./OverviewTab";
import { StatsTab } from "./StatsTab";
import { LogsTab } from "../logs/LogsTab";
import { TerminalTab } from "../terminal/TerminalTab";
import { FilesTab } from "../files/FilesTab";
import { t } from "./labels";

export type InspectorTab = "overview" | "logs" | "stats" | "terminal" | "files";
const TABS: InspectorTab[] = ["overview", "logs", "stats", "terminal", "files"];

export function InspectorView(p: {
  id: string;
  header: InspectorHeaderVM;
  overview: OverviewVM;
  stats: StatsVM;
  tab: InspectorTab;
  onTab: (tab: InspectorTab) => void;
  onAction: (action: string) => void;
  onOpen: (url: string) => void;
}) {
  const first = () => p.header.buttons[0];
  const second = () => p.header.buttons[1];
  const running = () => first()?.action === "container.stop";
  const hasOpen = () => p.header.open.length > 0;
  return (
    <div class="inspector">
      <div class="inspector-header">
        <div class="inspector-title-block">
          <span class="inspector-dot">
            <StateDot role={p.header.dot} size={10} title={p.header.state} />
          </span>
          <div class="inspector-titles">
            <div class="t-inspector-title inspector-title" title={p.header.title}>{p.header.title}</div>
            <div class="t-inspector-subtitle inspector-subtitle" title={p.header.subtitle}>{p.header.subtitle}</div>
          </div>
        </div>
        <div class="inspector-buttons">
          <button
            type="button"
            class="btn btn-secondary inspector-open"
            disabled={!hasOpen()}
            title={hasOpen() ? t("inspector.inspectorView.openInTheBrowser") : t("inspector.inspectorView.noPublishedTcpPort")}
            onClick={() => hasOpen() && p.onOpen(p.header.open[0])}
          >
            <span class="btn-inline">
              {t("inspector.inspectorView.open")}
              <OpenIcon size={12} strokeWidth={2.25} />
              <Show when={p.header.open.length > 1}>
                <ChevronDownIcon size={9} strokeWidth={2.5} />
              </Show>
            </span>
          </button>
          <Show when={first()}>
            {(b) => (
              <Button
                label={b().title}
                title={b().title}
                class="inspector-power"
                icon={running() ? <StopIcon size={12} /> : <PlayIcon size={12} />}
                onClick={() => p.onAction(b().action)}
              />
            )}
          </Show>
          <Show when={second()}>
            {(b) => (
              <Button
                kind="destructive"
                label={b().title}
                title={t("inspector.inspectorView.sendSigkill")}
                class="inspector-kill"
                icon={<CloseCircleIcon size={12} strokeWidth={2} />}
                disabled={!b().enabled}
                onClick={() => p.onAction(b().action)}
              />
            )}
          </Show>
        </div>
      </div>
      <div class="inspector-tabs">
        <SegmentedControl
          items={TABS}
          value={p.tab}
          title={(tab) => t(`inspector.inspectorView.${tab}`)}
          onChange={p.onTab}
        />
      </div>
      <div class="inspector-tab">
        <Switch>
          <Match when={p.tab === "overview"}>
            <OverviewTab id={p.id} overview={p.overview} stats={p.stats} />
          </Match>
          <Match when={p.tab === "logs"}>
            <LogsTab id={p.id} />
          </Match>
          <Match when={p.tab === "terminal"}>
            <TerminalTab id={p.id} running={running()} />
          </Match>
          <Match when={p.tab === "files"}>
            <FilesTab id={p.id} running={running()} />
          </Match>
          <Match when={p.tab === "stats"}>
            <StatsTab stats={p.stats} onStart={() => p.onAction("container.start")} />
          </Match>
        </Switch>
      </div>
    </div>
  );
}
