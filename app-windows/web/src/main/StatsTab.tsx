// The inspector's statistics: one chart card per series, or a start offer for a stopped container.
import { createSignal, Index, onCleanup, onMount, Show } from "solid-js";
import { Button } from "../widgets/buttons";
import { PlayIcon } from "../widgets/icons";
import { Sparkline } from "../shared/Sparkline";
import type { ChartVM, StatsVM } from "../view_models/inspector";
import { CardIcon } from "./CardIcon";
import { t } from "./labels";

const CHART = {
  cpu: { icon: "status", color: "var(--series-cpu)" },
  memory: { icon: "usage", color: "var(--series-memory)" },
  network: { icon: "ports", color: "var(--series-network)" },
  block: { icon: "mounts", color: "var(--series-block)" },
} as const;

function ChartCard(p: { chart: ChartVM }) {
  const [width, setWidth] = createSignal(360);
  let box!: HTMLDivElement;
  onMount(() => {
    const observer = new ResizeObserver((entries) => setWidth(Math.max(1, Math.floor(entries[entries.length - 1].contentRect.width))));
    observer.observe(box);
    onCleanup(() => observer.disconnect());
  });
  const look = () => CHART[p.chart.kind] ?? CHART.cpu;
  return (
    <div class="card card-padded stats-card" data-kind={p.chart.kind}>
      <div class="stats-head">
        <span class="stats-icon"><CardIcon kind={look().icon} size={14} /></span>
        <span class="t-card-label stats-label">{p.chart.label}</span>
        <span class="stats-spacer" />
        <span class="t-card-value-large tnum">{p.chart.text}</span>
        <Show when={p.chart.detail}>{(d) => <span class="t-card-detail tnum stats-detail">{d()}</span>}</Show>
      </div>
      <div class="stats-chart" ref={box}>
        <Sparkline ring={p.chart.ring} color={look().color} width={width()} height={120} />
      </div>
    </div>
  );
}

export function StatsTab(p: { stats: StatsVM; onStart: () => void }) {
  return (
    <Show
      when={p.stats.running}
      fallback={
        <div class="empty-state">
          <div class="t-empty-title">{t("stats.statsTab.theContainerIsNotRunning")}</div>
          <div class="t-body13 empty-body">{t("stats.statsTab.liveStatsStreamWhileTheContainerRuns")}</div>
          <Button kind="primary" icon={<PlayIcon size={12} />} label={t("common.start")} onClick={p.onStart} />
        </div>
      }
    >
      <div class="stats-scroll">
        <Index each={p.stats.charts}>{(chart) => <ChartCard chart={chart()} />}</Index>
        <div class="t-card-detail stats-footer">{t("stats.statsTab.lastMinuteOneSampleASecond")}</div>
      </div>
    </Show>
  );
}
