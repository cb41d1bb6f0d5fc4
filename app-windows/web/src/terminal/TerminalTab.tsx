// The inspector's terminal tab: the selected container's shell session, its status bar and the
// widget's host; or why there is none (the container does not run, or the limit of live shells).
import { Match, Show, Switch, createEffect, createMemo, createSignal, on, onCleanup } from "solid-js";
import { command, list } from "../ipc";
import { t, tf } from "../main/labels";
import { Button, IconButton } from "../widgets/buttons";
import { CloseCircleIcon, Icon, PlayIcon, type IconProps } from "../widgets/icons";
import { StateDot } from "../widgets/StateDot";
import { TerminalSession, discardTerminalSession, findTerminalSession, sessionsVersion } from "./terminal_session";
import "@xterm/xterm/css/xterm.css";
import "./terminal.css";

const EraserIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="m16.5 4.5 4 4-10 10h-5l-2-2a1.5 1.5 0 0 1 0-2.1Z" />
    <path d="M9.5 9.5l6 6M10.5 18.5h9" />
  </Icon>
);

const RetryIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M20 12a8 8 0 1 1-2.3-5.6" />
    <path d="M20 4v5h-5" />
  </Icon>
);

export function TerminalTab(p: { id: string; running: boolean }) {
  const [session, setSession] = createSignal<TerminalSession | null>(null);
  const [limit, setLimit] = createSignal<string[] | null>(null);
  let request = 0;

  const lookUp = () => {
    const mine = ++request;
    findTerminalSession(p.id, p.running)
      .then((found) => {
        if (mine !== request) return;
        setLimit(null);
        setSession(found);
      })
      .catch(() => {});
  };
  // Every update of the inspector re-reads the props; only a real change of container or of its
  // running state looks again, or a refused tab would ask once more at each update.
  const id = createMemo(() => p.id);
  const running = createMemo(() => p.running);
  createEffect(on([id, running], lookUp));
  createEffect(
    on(sessionsVersion, () => {
      if (limit() === null) lookUp();
    }, { defer: true }),
  );

  // The limit message holds until try-again, another container or a change of the running state.
  // Its names are set before the refused session is discarded: the discard changes the sessions
  // version, and a look-up started by that change would open a new session and be refused again,
  // without end. A look-up already under way when the refusal came is dropped for the same reason.
  // A refusal that arrives after the tab moved on to another session only discards its own.
  const refused = (s: TerminalSession, names: string[]) => {
    if (session() === s) {
      request++;
      setLimit(names);
      setSession(null);
    }
    discardTerminalSession(s.id);
  };

  return (
    <Switch>
      <Match when={session()}>
        {(s) => (
          <div class="terminal-pane">
            <TerminalStatusBar session={s()} running={p.running} />
            <TerminalHost session={s()} onRefused={refused} />
          </div>
        )}
      </Match>
      <Match when={!p.running}>
        <div class="empty-state">
          <div class="t-empty-title">{t("terminal.terminalTab.theContainerIsNotRunning")}</div>
          <div class="t-body13 empty-body">{t("terminal.terminalTab.aTerminalRunsAShellInsideTheContainerSo")}</div>
          <Button
            kind="primary"
            icon={<PlayIcon size={12} />}
            label={t("common.start")}
            onClick={() => command("action", { action: "container.start", target: p.id }).catch(() => {})}
          />
        </div>
      </Match>
      <Match when={limit()}>
        {(names) => (
          <div class="empty-state">
            <div class="t-empty-title">{t("terminal.limit.title")}</div>
            <div class="t-body13 empty-body">{tf("terminal.limit.message", list(names()))}</div>
            <Button kind="secondary" label={t("common.tryAgain")} onClick={lookUp} />
          </div>
        )}
      </Match>
      <Match when={true}>
        <div class="empty-state">
          <div class="t-empty-title">{t("terminal.terminalTab.openingAShell")}</div>
        </div>
      </Match>
    </Switch>
  );
}

function TerminalHost(p: { session: TerminalSession; onRefused: (session: TerminalSession, names: string[]) => void }) {
  let host: HTMLDivElement | undefined;
  createEffect(
    on(
      () => p.session,
      (s) => {
        if (!host) return;
        s.attach(host)
          .then((reply) => {
            if (!reply.opened && reply.runningNames.length > 0) p.onRefused(s, reply.runningNames);
          })
          .catch(() => {});
        onCleanup(() => s.detach());
      },
    ),
  );
  return (
    <div class="terminal-card">
      <div class="terminal-host" ref={host} />
    </div>
  );
}

function TerminalStatusBar(p: { session: TerminalSession; running: boolean }) {
  const status = () => p.session.status[0]();
  const title = () => p.session.title[0]();
  const active = () => status()?.active ?? true;
  const inputError = () => p.session.inputError[0]();
  const state = () => {
    const s = status();
    const lost = inputError();
    if (lost !== null) return tf("terminal.terminalTab.someInputDidNotReachTheShell", lost);
    if (!s) return t("common.connecting");
    return s.connected ? title() ?? s.status : s.status;
  };
  return (
    <div class="terminal-status">
      <StateDot role={status()?.role ?? "partial"} size={8} />
      <span class="terminal-shell">{status()?.shell ?? t("terminal.terminalTab.shell")}</span>
      <span class="terminal-state" classList={{ error: !!status()?.error || inputError() !== null }} title={state()}>
        {state()}
      </span>
      <span class="terminal-spacer" />
      <IconButton
        icon={<EraserIcon size={14} />}
        label={t("terminal.terminalTab.clearTheScreenAndTheScrollback")}
        disabled={!active()}
        onClick={() => p.session.clear()}
      />
      <Show
        when={active()}
        fallback={
          <Button
            kind="secondary"
            icon={<RetryIcon size={12} strokeWidth={2.25} />}
            label={t("terminal.terminalTab.reconnect")}
            disabled={!p.running}
            title={t(p.running ? "terminal.terminalTab.openANewShell" : "terminal.terminalTab.startOrUnpauseTheContainerToOpenAShell")}
            onClick={() => p.session.reconnect()}
          />
        }
      >
        <Button
          kind="secondary"
          icon={<CloseCircleIcon size={12} strokeWidth={2} />}
          label={t("terminal.terminalTab.disconnect")}
          title={t("terminal.terminalTab.endTheShellItIsHungUp")}
          onClick={() => p.session.disconnect()}
        />
      </Show>
    </div>
  );
}
