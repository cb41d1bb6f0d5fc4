// The main window's Model Context Protocol page: the prompt and snippet that connect a coding
// agent, the connected agents with their permission levels, and the bridge's recent calls. The
// native side refreshes the view only while this page says it is visible.
import { createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { command, subscribe } from "../ipc";
import { t, tf } from "../main/labels";
import { Button } from "../widgets/buttons";
import { ChevronDownIcon, ChevronRightIcon, Icon, type IconProps } from "../widgets/icons";
import { PopupSelect } from "../widgets/PopupSelect";
import { EMPTY_MCP_VIEW, type McpActivityVM, type McpAgentVM, type McpBlockedVM, type McpLevel, type McpViewVM } from "../view_models/mcp";
import "./mcp.css";

const COPY_TOAST_MS = 3000;
const BLOCKED_TOAST_MS = 6000;
const FOLDED_ROWS = 5;

const LEVELS: McpLevel[] = ["read", "manage", "full"];
const LEVEL_TITLES: Record<McpLevel, string> = {
  read: "mcp.mCPPage.readOnly",
  manage: "mcp.mCPPage.manage",
  full: "mcp.mCPPage.full",
  off: "mcp.mCPPage.block",
};
const LEVEL_HELP: [McpLevel, string][] = [
  ["read", "mcp.mCPPage.seeContainersLogsPortsAndProjectsAndFindOut"],
  ["manage", "mcp.mCPPage.alsoStartStopAndRestartContainersRunCommandsIn"],
  ["full", "mcp.mCPPage.alsoRemoveContainersImagesVolumesAndNetworksCleanUp"],
  ["off", "mcp.mCPPage.turnsAllOfTheAgentSPemrowToolsOff"],
];

interface PageToast {
  text: string;
  undo?: () => void;
}

const QuestionIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx="12" cy="12" r="9.5" />
    <path d="M9.6 9.3a2.5 2.5 0 0 1 4.8.9c0 1.7-2.4 2.2-2.4 3.6" />
    <path d="M12 17.2h.01" />
  </Icon>
);

const send = (name: string, args: Record<string, unknown>) => void command(name, args).catch(() => {});

export function McpPage() {
  const [view, setView] = createSignal<McpViewVM>(EMPTY_MCP_VIEW);
  const [toast, setToast] = createSignal<PageToast | null>(null);
  const [snippetOpen, setSnippetOpen] = createSignal(false);
  const [helpOpen, setHelpOpen] = createSignal(false);
  const [unfolded, setUnfolded] = createSignal(false);

  let toastTimer: ReturnType<typeof setTimeout> | undefined;
  const showToast = (next: PageToast, ms: number) => {
    clearTimeout(toastTimer);
    setToast(next);
    toastTimer = setTimeout(() => setToast(null), ms);
  };

  const report = async (visible: boolean) => {
    try {
      setView(await command<McpViewVM>("mcp_visible", { visible }));
    } catch {
      // The view stays as it was.
    }
  };
  const onVisibility = () => void report(document.visibilityState === "visible");

  let left = false;
  let unsubscribe: (() => void)[] = [];
  onMount(async () => {
    const subscriptions = await Promise.all([
      subscribe<McpViewVM>("mcp", setView),
      subscribe<McpBlockedVM>("mcpBlocked", (blocked) =>
        showToast({ text: blocked.text, undo: () => send("mcp_level", { id: blocked.id, level: blocked.previous }) }, BLOCKED_TOAST_MS),
      ),
    ]);
    if (left) return subscriptions.forEach((end) => end());
    unsubscribe = subscriptions;
    document.addEventListener("visibilitychange", onVisibility);
    void report(document.visibilityState === "visible");
  });
  onCleanup(() => {
    left = true;
    unsubscribe.forEach((end) => end());
    document.removeEventListener("visibilitychange", onVisibility);
    clearTimeout(toastTimer);
    send("mcp_visible", { visible: false });
  });

  const copy = async (what: "prompt" | "snippet") => {
    try {
      showToast({ text: await command<string>("mcp_copy", { what }) }, COPY_TOAST_MS);
    } catch {
      // A refused copy shows nothing.
    }
  };
  const setLevel = (id: string, level: string) => send("mcp_level", { id, level });

  const shownActivity = () => (unfolded() ? view().activity : view().activity.slice(0, FOLDED_ROWS));

  return (
    <div class="mcp-page">
      <Show when={view().error}>{(error) => <div class="mcp-error t-body13 selectable">{error()}</div>}</Show>

      <section class="card card-padded mcp-card">
        <div class="t-card-value-large">{t("mcp.mCPPage.pasteThisIntoYourCodingAgent")}</div>
        <div class="copy-field">
          <div class="copy-text t-mono selectable">{view().prompt || " "}</div>
          <Button kind="primary" label={t("common.copy")} class="mcp-copy-prompt" disabled={!view().prompt} onClick={() => void copy("prompt")} />
        </div>
        <button type="button" class="disclosure t-card-label" aria-expanded={snippetOpen()} onClick={() => setSnippetOpen(!snippetOpen())}>
          <Show when={snippetOpen()} fallback={<ChevronRightIcon size={11} strokeWidth={2.5} />}>
            <ChevronDownIcon size={11} strokeWidth={2.5} />
          </Show>
          <span>{t("mcp.mCPPage.agentCanTRunCommands")}</span>
        </button>
        <Show when={snippetOpen()}>
          <div class="snippet-block">
            <div class="t-card-detail mcp-note">{t("mcp.mCPPage.claudeDesktopSettingsDeveloperEditConfigOpens")}</div>
            <div class="copy-field">
              <pre class="copy-text preformatted t-mono selectable">{view().snippet}</pre>
              <Button kind="primary" label={t("common.copy")} class="mcp-copy-snippet" onClick={() => void copy("snippet")} />
            </div>
          </div>
        </Show>
      </section>

      <section class="card card-padded mcp-card">
        <div class="mcp-agents-title">
          <div class="t-card-value-large">{t("mcp.mCPPage.connectedAgents")}</div>
          <button
            type="button"
            class="help-btn"
            aria-label={t("mcp.mCPPage.whatEachLevelAllows")}
            title={t("mcp.mCPPage.whatEachLevelAllows")}
            aria-expanded={helpOpen()}
            onClick={() => setHelpOpen(!helpOpen())}
          >
            <QuestionIcon size={13} />
          </button>
          <Show when={helpOpen()}>
            <div class="card levels-help">
              <div class="t-card-value">{t("mcp.mCPPage.whatAnAgentCanDo")}</div>
              <For each={LEVEL_HELP}>
                {([level, text]) => (
                  <div class="level-help-row">
                    <div class="level-name t-card-value">{t(LEVEL_TITLES[level])}</div>
                    <div class="t-card-detail level-text">{t(text)}</div>
                  </div>
                )}
              </For>
              <div class="t-card-detail level-note">{t("mcp.mCPPage.containersCanReadAndChangeTheFoldersTheyMount")}</div>
            </div>
          </Show>
        </div>
        <Show when={view().loaded} fallback={<div class="t-body13 mcp-muted">…</div>}>
          <Show when={view().agents.length > 0} fallback={<div class="t-body13 mcp-muted">{t("mcp.mCPPage.noAgentsYetPasteThePromptIntoOneTo")}</div>}>
            <div class="agent-rows">
              <For each={view().agents}>{(agent) => <AgentRow agent={agent} onLevel={(level) => setLevel(agent.id, level)} />}</For>
            </div>
          </Show>
        </Show>
      </section>

      <section class="card card-padded mcp-card">
        <div class="t-card-value-large">{t("mcp.mCPPage.activity")}</div>
        <Show when={view().activity.length > 0} fallback={<div class="t-body13 mcp-muted">{view().loaded ? t("mcp.mCPPage.noCallsYet") : " "}</div>}>
          <div class="activity-rows">
            <For each={shownActivity()}>{(row) => <ActivityRow row={row} />}</For>
          </div>
          <Show when={view().activity.length > FOLDED_ROWS}>
            <button type="button" class="link-btn t-card-label" onClick={() => setUnfolded(!unfolded())}>
              {unfolded() ? t("mcp.mCPPage.showLess") : tf("mcp.mCPPage.showAll", String(view().activity.length))}
            </button>
          </Show>
        </Show>
      </section>

      <Show when={toast()}>
        {(shown) => (
          <div class="toast mcp-toast" role="status">
            <div class="t-card-value">{shown().text}</div>
            <Show when={shown().undo}>
              {(undo) => (
                <button
                  type="button"
                  class="link-btn t-card-label mcp-undo"
                  onClick={() => {
                    clearTimeout(toastTimer);
                    setToast(null);
                    undo()();
                  }}
                >
                  {t("mcp.mCPPage.undo")}
                </button>
              )}
            </Show>
          </div>
        )}
      </Show>
    </div>
  );
}

function AgentRow(p: { agent: McpAgentVM; onLevel: (level: string) => void }) {
  const blocked = () => p.agent.level === "off";
  return (
    <div class="agent-row" data-id={p.agent.id}>
      <div class="agent-text">
        <div class="agent-name-line">
          <span class="t-row-title agent-name" classList={{ blocked: blocked() }}>{p.agent.name || p.agent.id}</span>
          <Show when={p.agent.version}>
            <span class="t-row-subtitle agent-version">{p.agent.version}</span>
          </Show>
        </div>
        <div class="t-row-subtitle agent-status">{p.agent.status}</div>
      </div>
      <fieldset class="agent-controls" disabled={p.agent.busy}>
        <Show
          when={!blocked()}
          fallback={<Button label={t("mcp.mCPPage.allow")} class="btn-small agent-allow" onClick={() => p.onLevel(p.agent.default_level)} />}
        >
          <PopupSelect<string>
            value={p.agent.level}
            options={LEVELS.includes(p.agent.level as McpLevel) ? LEVELS : [p.agent.level, ...LEVELS]}
            title={(level) => (level in LEVEL_TITLES ? t(LEVEL_TITLES[level as McpLevel]) : level)}
            label={t("mcp.mCPPage.whatThisAgentMayDo")}
            height={24}
            onChange={p.onLevel}
          />
          <Button
            label={t("mcp.mCPPage.block")}
            title={t("mcp.mCPPage.turnThisAgentSPemrowToolsOff")}
            class="btn-small agent-block"
            onClick={() => p.onLevel("off")}
          />
        </Show>
      </fieldset>
    </div>
  );
}

function ActivityRow(p: { row: McpActivityVM }) {
  return (
    <div class="activity-row" classList={{ failed: !p.row.ok }}>
      <span class="activity-time t-row-status tnum">{p.row.time}</span>
      <span class="activity-client t-row-status">{p.row.client}</span>
      <span class="activity-tool t-chip-mono">{p.row.tool}</span>
      <span class="activity-summary t-row-status">
        {p.row.summary}
        <Show when={!p.row.ok && p.row.error}>
          <span class="activity-error"> {p.row.error}</span>
        </Show>
      </span>
      <span class="activity-duration t-row-status tnum">{p.row.duration}</span>
    </div>
  );
}
