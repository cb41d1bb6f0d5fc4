// The mirrored folders with their conflict copies, fetched again whenever what it shows may change.
import { createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { command, subscribe, translateText } from "../ipc";
import { Button } from "../widgets/buttons";
import { CapsuleBadge } from "../widgets/badges";
import { StateDot } from "../widgets/StateDot";
import { GitNote } from "../shared/GitNote";
import type { ConflictVM, FolderRowVM, SharesCardVM } from "../view_models/troubleshooting";

const send = (name: string, args: Record<string, unknown> = {}) => void command(name, args).catch(() => {});

function ConflictList(p: { path: string }) {
  const [rows, setRows] = createSignal<ConflictVM[] | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  onMount(() => {
    command<ConflictVM[]>("shares_conflicts", { path: p.path })
      .then((list) => setRows(list ?? []))
      .catch((e) => setError(e instanceof Error ? e.message : String(e)));
  });
  return (
    <div class="share-conflicts">
      <div class="share-conflicts-title">{translateText("windows.sync.conflicts")}</div>
      <div class="share-conflicts-help">{translateText("windows.sync.conflictsHelp")}</div>
      <Show when={error()}>{(e) => <div class="share-conflicts-error">{e()}</div>}</Show>
      <Show when={rows()?.length === 0}>
        <div class="share-conflicts-none">{translateText("windows.sync.noConflicts")}</div>
      </Show>
      <For each={rows() ?? []}>
        {(c) => (
          <div class="share-conflict">
            <div class="share-conflict-text">
              <div class="share-conflict-name mono" title={c.path}>{c.name}</div>
              <div class="share-conflict-folder" title={c.at ?? undefined}>{c.folder}</div>
            </div>
            <Button class="btn-small" label={translateText("common.showInFinder")} onClick={() => send("shares_reveal", { path: c.path })} />
            <Button class="btn-small" label={translateText("files.filesTab.open")} onClick={() => send("shares_open", { path: c.path })} />
          </div>
        )}
      </For>
    </div>
  );
}

function FolderRow(p: { row: FolderRowVM }) {
  const [open, setOpen] = createSignal(false);
  return (
    <div class="share-row-block" classList={{ stale: p.row.stale }}>
      <div class="share-row">
        <span class="share-row-dot">
          <StateDot role={p.row.role} size={9} title={p.row.stateTitle} />
        </span>
        <div class="share-row-text">
          <div class="share-path" title={p.row.path}>{p.row.path}</div>
          <div class="share-detail" classList={{ failed: p.row.role === "unhealthy" }} title={p.row.tooltip}>
            {p.row.detail}
          </div>
        </div>
        <Show when={p.row.badge}>
          {(badge) => (
            <Show
              when={p.row.conflicts > 0}
              fallback={<CapsuleBadge text={badge()} role={p.row.role === "unhealthy" ? "unhealthy" : null} />}
            >
              <button
                type="button"
                class="share-badge-button"
                title={translateText("windows.sync.showConflicts")}
                aria-expanded={open()}
                onClick={() => setOpen(!open())}
              >
                <CapsuleBadge text={badge()} role="partial" />
              </button>
            </Show>
          )}
        </Show>
      </div>
      <Show when={p.row.git}>
        <div class="share-git">
          <GitNote git={p.row.git} />
        </div>
      </Show>
      <Show when={open()}>
        <ConflictList path={p.row.path} />
      </Show>
    </div>
  );
}

export function SharesCard() {
  const [card, setCard] = createSignal<SharesCardVM | null>(null);
  const fetchCard = () =>
    command<SharesCardVM | null>("shares_card")
      .then((vm) => setCard(vm ?? null))
      .catch(() => {});
  onMount(async () => {
    const stops = await Promise.all(["shares", "vm", "language"].map((name) => subscribe(name, () => void fetchCard())));
    onCleanup(() => stops.forEach((stop) => stop()));
    void fetchCard();
  });
  return (
    <Show when={card()} keyed>
      {(c) => (
        <div class="card shares-card">
          <div class="shares-card-header">
            <div class="shares-card-titles">
              <div class="t-card-value">{c.title}</div>
              <div class="shares-card-meta">{c.meta}</div>
            </div>
            <Button class="btn-small" label={c.settings} onClick={() => send("shares_open_settings")} />
          </div>
          <Show when={c.empty}>{(e) => <div class="shares-card-empty">{e()}</div>}</Show>
          <For each={c.rows}>{(row) => <FolderRow row={row} />}</For>
        </div>
      )}
    </Show>
  );
}
