// The inspector's overview: eleven cards drawn from the hub's view, looked up by kind.
import { For, Show, type JSX } from "solid-js";
import { command } from "../ipc";
import { BoxIcon, PencilIcon } from "../widgets/icons";
import { Button } from "../widgets/buttons";
import { CapsuleBadge, StateBadge } from "../widgets/badges";
import { StateDot } from "../widgets/StateDot";
import { NeutralChip, PortBinding } from "../widgets/chips";
import { dotColour, stateTextColour } from "../widgets/roles";
import { GitNote } from "../shared/GitNote";
import { Sparkline } from "../shared/Sparkline";
import type { CardKind, InspectorCardVM, OverviewVM, StatsVM, SyncCardVM } from "../view_models/inspector";
import { CardIcon } from "./CardIcon";
import { CardValue, OverviewCard } from "./OverviewCard";
import { CopyButton } from "./CopyButton";
import { parseMountLine } from "./mount_line";
import { t, tf } from "./labels";

const fire = (name: string, args: Record<string, unknown>) => void command(name, args).catch(() => {});

function Card(p: { cards: InspectorCardVM[]; kind: CardKind; children: (card: () => InspectorCardVM) => JSX.Element }) {
  const card = () => p.cards.find((c) => c.kind === p.kind);
  return <Show when={card()}>{(c) => p.children(c)}</Show>;
}

function IdentityCard(p: { card: InspectorCardVM }) {
  return (
    <div class="card card-padded identity-card" data-kind="identity">
      <div class="identity-row">
        <BoxIcon size={40} strokeWidth={1.1} class="identity-cube" />
        <div class="identity-titles">
          <div class="identity-title">{p.card.label}</div>
          <div class="identity-subtitle">{p.card.subtitle}</div>
        </div>
        <StateBadge text={p.card.value} role={p.card.role ?? "stopped"} />
      </div>
      <Show when={p.card.detail}>
        {(d) => <div class="t-body13 identity-description" title={d()}>{d()}</div>}
      </Show>
    </div>
  );
}

function HealthCard(p: { card: InspectorCardVM }) {
  return (
    <OverviewCard card={p.card}>
      <div class="card-lines">
        <div class="card-value-line">
          <Show when={p.card.role}>
            {(role) => <CardIcon kind="heart-fill" size={11} style={{ color: dotColour(role()) }} />}
          </Show>
          <span class="t-card-value" style={{ color: p.card.role ? stateTextColour(p.card.role) : "var(--text-secondary)" }}>
            {p.card.value}
          </span>
        </div>
        <Show when={p.card.detail}>{(d) => <div class="t-card-detail card-detail two-lines">{d()}</div>}</Show>
      </div>
    </OverviewCard>
  );
}

function ImageCard(p: { card: InspectorCardVM }) {
  return (
    <OverviewCard card={p.card}>
      <div class="image-reference" title={p.card.value}>{p.card.value}</div>
      <div class="card-value-line">
        <span class="t-mono image-id" title={p.card.fullID ?? p.card.copy ?? ""}>{p.card.detail}</span>
        <Show when={p.card.copy}>
          {(copy) => <CopyButton text={copy()} label={t("overview.overviewCards.copyTheImageId")} />}
        </Show>
      </div>
    </OverviewCard>
  );
}

function OriginCard(p: { card: InspectorCardVM }) {
  return (
    <OverviewCard card={p.card}>
      <div class="t-card-value" style={{ color: "var(--text-primary)" }}>{p.card.value}</div>
      <Show when={p.card.detail}>
        {(d) => (
          <div class="t-card-detail card-detail origin-detail" classList={{ link: !!p.card.folder }} title={d()}>
            {d()}
          </div>
        )}
      </Show>
    </OverviewCard>
  );
}

function PortsCard(p: { card: InspectorCardVM }) {
  return (
    <OverviewCard card={p.card}>
      <Show
        when={p.card.chips && p.card.chips.length > 0}
        fallback={<div class="t-card-value" style={{ color: "var(--text-secondary)" }}>{p.card.value}</div>}
      >
        <div class="ports-chips">
          <For each={p.card.chips!}>
            {(chip) => (
              <span class="ports-chip-line">
                <PortBinding chip={chip} />
              </span>
            )}
          </For>
          <Show when={(p.card.more ?? 0) > 0}>
            <NeutralChip text={`+${p.card.more}`} />
          </Show>
        </div>
      </Show>
      <Show when={p.card.copy}>
        {(copy) => (
          <span class="ports-copy">
            <CopyButton text={copy()} label={tf("overview.overviewCards.copy", copy())} />
          </span>
        )}
      </Show>
    </OverviewCard>
  );
}

function UsageCard(p: { card: InspectorCardVM; stats: StatsVM }) {
  const ring = () => p.stats.charts.find((c) => c.kind === "cpu")?.ring ?? null;
  return (
    <OverviewCard card={p.card} class="usage-card">
      <CardValue card={p.card} large />
      <div class="usage-spark">
        <Sparkline ring={ring()} color="var(--series-cpu)" width={160} height={28} />
      </div>
    </OverviewCard>
  );
}

function MountSyncLine(p: { line: SyncCardVM["lines"][number] | undefined }) {
  return (
    <Show when={p.line}>
      {(line) => (
        <span class="mount-sync" title={line().detail}>
          <StateDot role={line().role} size={7} />
          <CapsuleBadge text={line().label} role={line().role === "unhealthy" ? "unhealthy" : null} />
        </span>
      )}
    </Show>
  );
}

function PollingLine(p: { sync: SyncCardVM | null }) {
  return (
    <Show when={p.sync?.polling}>
      {(offer) => (
        <div class="mount-polling">
          <span class="t-card-detail mount-polling-text">{offer().text}</span>
          <Show when={offer().action && offer().title}>
            <Button label={offer().title!} onClick={() => fire("shares_polling", { id: offer().id })} />
          </Show>
        </div>
      )}
    </Show>
  );
}

function MountsCard(p: { card: InspectorCardVM }) {
  return (
    <OverviewCard
      card={p.card}
      class="mounts-card"
      accessory={
        <span class="card-chevron">
          <CardIcon kind="chevron" size={14} />
        </span>
      }
    >
      <Show
        when={p.card.lines && p.card.lines.length > 0}
        fallback={<div class="t-card-value" style={{ color: "var(--text-secondary)" }}>{p.card.value}</div>}
      >
        <div class="mount-lines">
          <For each={p.card.lines!.slice(0, 3)}>
            {(text, i) => {
              const m = parseMountLine(text);
              return (
                <div class="mount-line t-mono">
                  <span class="mount-dest">{m.dest}</span>
                  <span class="mount-arrow">→</span>
                  <span class="mount-src" title={m.src}>{m.src}</span>
                  <Show when={m.readOnly}>
                    <span class="capsule-badge t-badge">ro</span>
                  </Show>
                  <MountSyncLine line={p.card.sync?.lines[i()]} />
                </div>
              );
            }}
          </For>
          <Show when={p.card.detail}>{(d) => <div class="t-card-detail card-detail">{d()}</div>}</Show>
          <PollingLine sync={p.card.sync} />
          <GitNote git={p.card.sync?.git} />
        </div>
      </Show>
    </OverviewCard>
  );
}

function EnvironmentCard(p: { card: InspectorCardVM; id: string }) {
  return (
    <OverviewCard card={p.card} class="environment-card">
      <div class="card-lines">
        <Show
          when={p.card.lines && p.card.lines.length > 0}
          fallback={<div class="t-card-detail card-detail">{p.card.value}</div>}
        >
          <div class="environment-lines t-mono">
            <For each={p.card.lines!}>{(line) => <div class="environment-line" title={line}>{line}</div>}</For>
          </div>
        </Show>
        <Show when={p.card.note}>
          {(note) => (
            <>
              <div class="t-card-detail card-detail environment-note">{note()}</div>
              <div class="card-value-line">
                <span class="t-mono environment-command">{p.card.command}</span>
                <CopyButton text={p.card.command ?? ""} label={t("overview.environment.copyCommand")} />
              </div>
            </>
          )}
        </Show>
      </div>
      <Show when={p.card.recreate}>
        <span class="environment-recreate" title={t("overview.environment.editAndRecreateHelp")}>
          <Button
            icon={<PencilIcon size={12} />}
            label={t("overview.environment.editAndRecreate")}
            onClick={() => fire("run_edit", { id: p.id })}
          />
        </span>
      </Show>
    </OverviewCard>
  );
}

export function OverviewTab(p: { id: string; overview: OverviewVM; stats: StatsVM }) {
  const cards = () => p.overview.cards;
  return (
    <div class="overview">
      <Card cards={cards()} kind="identity">{(c) => <IdentityCard card={c()} />}</Card>
      <div class="card-row">
        <Card cards={cards()} kind="status">{(c) => <OverviewCard card={c()}><CardValue card={c()} /></OverviewCard>}</Card>
        <Card cards={cards()} kind="health">{(c) => <HealthCard card={c()} />}</Card>
      </div>
      <div class="card-row">
        <Card cards={cards()} kind="image">{(c) => <ImageCard card={c()} />}</Card>
        <Card cards={cards()} kind="origin">{(c) => <OriginCard card={c()} />}</Card>
      </div>
      <div class="card-row">
        <Card cards={cards()} kind="ports">{(c) => <PortsCard card={c()} />}</Card>
        <Card cards={cards()} kind="usage">{(c) => <UsageCard card={c()} stats={p.stats} />}</Card>
      </div>
      <Card cards={cards()} kind="mounts">{(c) => <MountsCard card={c()} />}</Card>
      <Card cards={cards()} kind="environment">{(c) => <EnvironmentCard card={c()} id={p.id} />}</Card>
      <div class="card-row">
        <Card cards={cards()} kind="uptime">{(c) => <OverviewCard card={c()}><CardValue card={c()} large /></OverviewCard>}</Card>
        <Card cards={cards()} kind="restart">{(c) => <OverviewCard card={c()}><CardValue card={c()} large /></OverviewCard>}</Card>
      </div>
    </div>
  );
}
