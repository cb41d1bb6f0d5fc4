// The inspector's logs tab: a table of fixed-height lines of which only the rows near the scroll
// position exist. The native side keeps the lines, filters them and sends the rows the page asks
// for; the page owns the scrolling, the follow mode, the selection and the filter box's delay.
import { For, Show, createEffect, createSignal, on, onCleanup, onMount } from "solid-js";
import { command, formatCount, subscribe } from "../ipc";
import type { LogsViewVM, StreamFilter } from "../view_models/logs";
import { Button, IconButton } from "../widgets/buttons";
import { FilterChip } from "../widgets/FilterChip";
import { StateDot } from "../widgets/StateDot";
import { t } from "../main/labels";
import { ArrowDownIcon, ClockIcon, CrossIcon, FilterLinesIcon, TextLinesIcon } from "./log_icons";
import { LINE_HEIGHT, atBottom, logWindow, selectionRange } from "./log_window";
import "./logs.css";

const STREAMS: StreamFilter[] = ["all", "stdout", "stderr"];
const send = (name: string, args: Record<string, unknown>) => command(name, args).catch(() => {});

export function LogsTab(p: { id: string }) {
  const [view, setView] = createSignal<LogsViewVM | null>(null);
  const [search, setSearch] = createSignal("");
  const [follow, setFollow] = createSignal(true);
  const [focused, setFocused] = createSignal(false);
  const [listening, setListening] = createSignal(false);
  const [anchor, setAnchor] = createSignal<number | null>(null);
  const [head, setHead] = createSignal<number | null>(null);
  let scroller: HTMLDivElement | undefined;
  let input: HTMLInputElement | undefined;
  let frame: number | null = null;
  let queryTimer: ReturnType<typeof setTimeout> | null = null;
  let openId: string | null = null;
  let gone = false;

  const selection = () => selectionRange(anchor(), head());
  const removed = () => view()?.removed ?? 0;
  const showStamps = () => view()?.showStamps ?? true;

  const report = () => {
    if (frame !== null) return;
    frame = requestAnimationFrame(() => {
      frame = null;
      if (!scroller) return;
      send("logs_view", { rows: logWindow(scroller.clientHeight, scroller.scrollTop, removed(), follow()) });
    });
  };
  const toBottom = () => {
    if (scroller) scroller.scrollTop = scroller.scrollHeight;
  };
  const selectAll = () => {
    const v = view();
    if (!v || v.total === 0) return;
    setAnchor(v.removed);
    setHead(v.removed + v.total - 1);
  };

  const apply = (payload: LogsViewVM) => {
    if (payload.id !== p.id) return;
    const old = view();
    const fresh = !old || old.generation !== payload.generation;
    if (fresh) setFollow(true);
    if (!old) setSearch(payload.search);
    const shift = !fresh && !follow() && old ? (payload.removed - old.removed) * LINE_HEIGHT : 0;
    setView(payload);
    if (follow()) {
      toBottom();
    } else if (shift > 0 && scroller) {
      scroller.scrollTop = Math.max(0, scroller.scrollTop - shift);
    }
  };

  onMount(() => {
    const stops: (() => void)[] = [];
    Promise.all([
      subscribe<LogsViewVM>("logs", apply),
      subscribe("logs:select-all", selectAll),
    ]).then((unsubscribe) => {
      if (gone) unsubscribe.forEach((u) => u());
      else {
        stops.push(...unsubscribe);
        setListening(true);
      }
    });
    const keys = (e: KeyboardEvent) => {
      if (e.ctrlKey && !e.altKey && e.key.toLowerCase() === "f") {
        e.preventDefault();
        input?.focus();
        input?.select();
      }
    };
    window.addEventListener("keydown", keys);
    const observer = new ResizeObserver(() => {
      if (follow()) toBottom();
      report();
    });
    if (scroller) observer.observe(scroller);
    onCleanup(() => {
      gone = true;
      stops.forEach((s) => s());
      window.removeEventListener("keydown", keys);
      observer.disconnect();
      if (frame !== null) cancelAnimationFrame(frame);
      if (queryTimer !== null) clearTimeout(queryTimer);
      if (openId !== null) send("logs_close", { id: openId });
    });
  });

  createEffect(
    on([listening, () => p.id], ([ready, id]) => {
      if (!ready) return;
      if (openId !== null) send("logs_close", { id: openId });
      setView(null);
      setSearch("");
      setAnchor(null);
      setHead(null);
      setFollow(true);
      openId = id;
      send("logs_open", { id });
    }),
  );

  const query = (text: string) => {
    setSearch(text);
    if (queryTimer !== null) clearTimeout(queryTimer);
    queryTimer = setTimeout(
      () => {
        queryTimer = null;
        send("logs_query", { search: text, stream: view()?.stream ?? "all" });
      },
      text === "" ? 0 : 150,
    );
  };

  const onScroll = () => {
    if (scroller) setFollow(atBottom(scroller.scrollTop, scroller.clientHeight, scroller.scrollHeight));
    report();
  };
  const latest = () => {
    setFollow(true);
    toBottom();
    report();
  };
  const press = (e: MouseEvent, n: number) => {
    if (e.button !== 0) return;
    if (e.shiftKey && anchor() !== null) setHead(n);
    else {
      setAnchor(n);
      setHead(n);
    }
  };
  const menu = (e: MouseEvent, n: number) => {
    e.preventDefault();
    const s = selection();
    if (!s || n < s.from || n > s.to) {
      setAnchor(n);
      setHead(n);
    }
    const r = selection()!;
    send("logs_menu", { from: r.from, to: r.to, count: r.to - r.from + 1 });
  };
  const scrollerKeys = (e: KeyboardEvent) => {
    if (e.ctrlKey && e.key.toLowerCase() === "c") {
      e.preventDefault();
      const s = selection();
      if (s) send("logs_copy", { from: s.from, to: s.to });
    } else if (e.ctrlKey && e.key.toLowerCase() === "a") {
      e.preventDefault();
      selectAll();
    } else if (e.key === "Escape") {
      setAnchor(null);
      setHead(null);
    }
  };
  const contentWidth = () => {
    const v = view();
    if (!v) return "100%";
    const stamps = v.showStamps ? `${v.stampChars}ch + 6px + ` : "";
    return `max(100%, calc(14px + ${stamps}${v.widest}ch + 8px))`;
  };
  const selected = (n: number) => {
    const s = selection();
    return !!s && n >= s.from && n <= s.to;
  };

  return (
    <div class="logs-tab">
      <div class="logs-toolbar">
        <div class="logs-filter" classList={{ focused: focused() }} title={t("logs.logsTab.filterLinesF")}>
          <FilterLinesIcon size={12} />
          <input
            ref={input}
            type="text"
            class="t-body13"
            placeholder={t("logs.logsTab.filterLines2")}
            aria-label={t("logs.logsTab.filterLines")}
            spellcheck={false}
            value={search()}
            onFocus={() => setFocused(true)}
            onBlur={() => setFocused(false)}
            onInput={(e) => query(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key !== "Escape") return;
              if (search() !== "") query("");
              else input?.blur();
            }}
          />
          <Show when={search() !== ""}>
            <button
              type="button"
              class="logs-clear"
              title={t("common.clear")}
              aria-label={t("common.clear")}
              onClick={() => {
                query("");
                input?.focus();
              }}
            >
              <CrossIcon size={11} strokeWidth={2.25} />
            </button>
          </Show>
        </div>
        <For each={STREAMS}>
          {(stream) => (
            <FilterChip
              title={stream === "all" ? t("common.all") : stream}
              dot={stream === "stderr" ? "unhealthy" : null}
              selected={(view()?.stream ?? "all") === stream}
              onClick={() => send("logs_query", { search: search(), stream })}
            />
          )}
        </For>
        <span class="logs-spacer" />
        <span class="logs-stamps" classList={{ on: showStamps() }}>
          <IconButton
            icon={<ClockIcon size={14} />}
            label={t(showStamps() ? "logs.logsTab.hideTimestamps" : "logs.logsTab.showTimestamps")}
            onClick={() => send("logs_stamps", { show: !showStamps() })}
          />
        </span>
      </div>
      <Show when={view()?.state} fallback={null}>
        {(state) => (
          <div class="card logs-state">
            <TextLinesIcon size={28} />
            <div class="t-empty-title">{state().title}</div>
            <Show when={state().body}>
              <div class="t-body13 logs-state-body">{state().body}</div>
            </Show>
          </div>
        )}
      </Show>
      <div class="card logs-table-card" classList={{ hidden: !!view()?.state }}>
        <div
          ref={scroller}
          class="logs-scroller"
          tabindex="0"
          role="log"
          aria-label={t("inspector.inspectorView.logs")}
          onScroll={onScroll}
          onKeyDown={scrollerKeys}
        >
          <div class="logs-content" style={{ height: `${(view()?.total ?? 0) * LINE_HEIGHT}px`, width: contentWidth() }}>
            <For each={view()?.rows ?? []}>
              {(row) => (
                <div
                  class="log-row t-log"
                  classList={{ selected: selected(row.n) }}
                  style={{ transform: `translateY(${(row.n - removed()) * LINE_HEIGHT}px)` }}
                  onMouseDown={(e) => press(e, row.n)}
                  onContextMenu={(e) => menu(e, row.n)}
                >
                  <span class="log-rule" classList={{ err: row.err }} />
                  <Show when={showStamps()}>
                    <span class="log-stamp" style={{ width: `${view()?.stampChars ?? 0}ch` }}>
                      {row.stamp}
                    </span>
                  </Show>
                  <span class="log-text">{row.text}</span>
                </div>
              )}
            </For>
          </div>
        </div>
        <Show when={view()?.empty}>
          <div class="logs-empty t-body13">{view()?.empty}</div>
        </Show>
        <Show when={!follow()}>
          <div class="logs-latest">
            <Button
              kind="secondary"
              icon={<ArrowDownIcon size={12} strokeWidth={2.25} />}
              label={t("logs.logsTab.latest")}
              onClick={latest}
            />
          </div>
        </Show>
      </div>
      <div class="logs-footer" title={view()?.status.help ?? ""}>
        <StateDot role={view()?.status.role ?? "partial"} size={7} />
        <span class="logs-status t-card-detail" classList={{ problem: view()?.status.role === "unhealthy" }}>
          {view()?.status.text ?? t("common.connecting")}
        </span>
        <span class="logs-spacer" />
        <span class="t-metric logs-count">{view()?.count ?? formatCount("logs.lineCount", 0)}</span>
      </div>
    </div>
  );
}
