// The inspector's files tab: a thin view of the tab the native side keeps (listing, selection,
// transfers, clash question), pushed whole as the event `files`. The page keeps only the last view
// of the container it shows, whether its subscription is in place and whether files are dragged
// over it. Files dragged from the desktop are taken only over the tab itself, while it shows a
// running container's listing: the hint is drawn there and a drop uploads into the shown folder.
import { For, Match, Show, Switch, createEffect, createMemo, createSignal, on, onCleanup, onMount, untrack } from "solid-js";
import { onDragDrop, subscribe, type DragDropEvent } from "../ipc";
import { t, tf } from "../main/labels";
import { RefreshIcon, WarningIcon } from "../shared/Readiness";
import type { FilesTabVM, ListingVM } from "../view_models/files";
import { Button, IconButton } from "../widgets/buttons";
import { BoxIcon, ChevronRightIcon, InfoIcon, PlayIcon } from "../widgets/icons";
import { CrossIcon } from "../logs/log_icons";
import { ClashPrompt } from "./ClashPrompt";
import { FileList } from "./FileList";
import { TransferList } from "./TransferList";
import { ArrowUpIcon, FolderFilledIcon, UploadIcon } from "./file_icons";
import { send } from "./send";
import "./files.css";

export function FilesTab(p: { id: string; running: boolean }) {
  const [view, setView] = createSignal<FilesTabVM | null>(null);
  const [subscribed, setSubscribed] = createSignal(false);
  const [dragOver, setDragOver] = createSignal(false);
  let root: HTMLDivElement | undefined;

  const listing = () => view()?.listing ?? null;
  const shownPath = () => listing()?.path ?? "/";
  // The shell's positions are physical pixels; the edges of the tab count as inside.
  const inside = (position: { x: number; y: number }) => {
    const rect = root?.getBoundingClientRect();
    if (!rect || rect.width === 0) return false;
    const ratio = window.devicePixelRatio || 1;
    const x = position.x / ratio;
    const y = position.y / ratio;
    return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
  };
  const onDrag = (event: DragDropEvent): boolean => {
    if (event.type === "leave") {
      setDragOver(false);
      return false;
    }
    const here = p.running && listing() !== null && inside(event.position);
    if (event.type !== "drop") {
      setDragOver(here);
      return here;
    }
    setDragOver(false);
    if (!here || event.paths.length === 0) return false;
    send("files_upload", { paths: event.paths });
    return true;
  };

  onMount(() => {
    let gone = false;
    const stops: (() => void)[] = [];
    // A listener whose subscription completes after the tab is gone is dropped at once.
    const keep = (stop: () => void) => (gone ? stop() : stops.push(stop));
    subscribe<FilesTabVM>("files", (vm) => {
      if (vm.id === p.id) setView(vm);
    }).then((stop) => {
      keep(stop);
      if (!gone) setSubscribed(true);
    });
    onDragDrop(onDrag).then(keep);
    onCleanup(() => {
      gone = true;
      stops.forEach((stop) => stop());
    });
  });

  // The inspector's view comes anew with every statistics tick: only a change of the container or
  // of its running state opens the tab again (an open reloads the shown folder, and would overtake
  // a folder being opened). The first `files` event after opening cannot be missed: nothing is
  // asked before the subscription is in place.
  const id = createMemo(() => p.id);
  const running = createMemo(() => p.running);
  createEffect(
    on([id, running, subscribed], ([id, running, ready]) => {
      if (!ready) return;
      if (untrack(view)?.id !== id) setView(null);
      if (running) send("files_open", { id });
    }),
  );

  return (
    <Show
      when={p.running}
      fallback={
        <div class="files-tab" ref={root}>
          <div class="files-card files-center">
            <FolderFilledIcon size={28} class="files-center-icon" />
            <div class="t-empty-title">{t("terminal.terminalTab.theContainerIsNotRunning")}</div>
            <div class="t-body13 empty-body">{t("windows.files.needsRunning")}</div>
            <Button
              label={t("common.start")}
              icon={<PlayIcon size={12} />}
              onClick={() => send("action", { action: "container.start", target: p.id })}
            />
          </div>
        </div>
      }
    >
      <div class="files-tab" ref={root}>
        <Toolbar view={view()} path={shownPath()} />
        <Show when={view()?.notice}>
          {(notice) => (
            <div class="files-notice">
              <WarningIcon size={14} class="files-notice-icon" />
              <span class="files-notice-text" title={notice()}>{notice()}</span>
              <IconButton
                borderless
                size={22}
                label={t("files.filesTab.dismiss")}
                icon={<CrossIcon size={11} strokeWidth={2.25} />}
                onClick={() => send("files_dismiss")}
              />
            </div>
          )}
        </Show>
        <div class="files-card">
          <Switch>
            <Match when={listing()}>
              {(shown) => <ListingCard listing={shown()} view={view()!} />}
            </Match>
            <Match when={view()?.error}>
              {(error) => (
                <div class="files-center">
                  <WarningIcon size={24} class="files-center-icon" />
                  <div class="t-empty-title">{t("files.filesTab.cannotListTheFiles")}</div>
                  <div class="t-body13 empty-body files-center-text">{error()}</div>
                  <Button label={t("common.tryAgain")} onClick={() => send("files_go", { to: "refresh" })} />
                </div>
              )}
            </Match>
            <Match when={true}>
              <div class="files-center">
                <div class="files-spinner" role="progressbar" />
              </div>
            </Match>
          </Switch>
        </div>
        <Show when={(view()?.transfers.length ?? 0) > 0}>
          <TransferList transfers={view()!.transfers} />
        </Show>
        <Show when={dragOver()}>
          <div class="files-drop">
            <div class="files-drop-label">
              <UploadIcon size={14} />
              <span>{tf("files.filesTab.dropToUploadTo", shownPath())}</span>
            </div>
          </div>
        </Show>
        <Show when={view()?.clash}>{(clash) => <ClashPrompt clash={clash()} />}</Show>
      </div>
    </Show>
  );
}

function Toolbar(p: { view: FilesTabVM | null; path: string }) {
  const crumbs = () => p.view?.listing?.crumbs ?? [{ title: "/", path: "/" }];
  const held = () => !!p.view?.listing;
  return (
    <div class="files-toolbar">
      <div class="files-crumbs">
        <For each={crumbs()}>
          {(crumb, i) => (
            <>
              <Show when={i() > 1}>
                <ChevronRightIcon size={9} strokeWidth={2.5} class="files-crumb-sep" />
              </Show>
              <button
                type="button"
                class="files-crumb"
                classList={{ current: held() && i() === crumbs().length - 1 }}
                title={crumb.path === "/" ? t("files.filesTab.theContainerSRoot") : crumb.path}
                onClick={() => send("files_go", { to: { path: crumb.path } })}
              >
                <Show when={crumb.path === "/"} fallback={crumb.title}>
                  <BoxIcon size={12} />
                  <span class="mono">/</span>
                </Show>
              </button>
            </>
          )}
        </For>
      </div>
      <Show when={p.view?.loading}>
        <div class="files-spinner small" role="progressbar" />
      </Show>
      <IconButton
        label={t("windows.files.up")}
        icon={<ArrowUpIcon size={14} />}
        disabled={p.path === "/"}
        onClick={() => send("files_go", { to: "up" })}
      />
      <IconButton label={t("common.refresh")} icon={<RefreshIcon size={14} />} onClick={() => send("files_go", { to: "refresh" })} />
      <span class="files-upload" title={tf("files.filesTab.uploadFilesOrFoldersToOrDropThemHere", p.path)}>
        <Button
          label={t("files.filesTab.upload")}
          icon={<UploadIcon size={13} />}
          disabled={!held()}
          onClick={() => send("files_upload_menu")}
        />
      </span>
    </div>
  );
}

function ListingCard(p: { listing: ListingVM; view: FilesTabVM }) {
  return (
    <>
      <Show
        when={p.listing.rows.length > 0}
        fallback={
          <>
            <FileList listing={p.listing} view={p.view} headerOnly />
            <div class="files-center">
              <FolderFilledIcon size={24} class="files-center-icon" />
              <div class="t-empty-title">{t("files.filesTab.emptyFolder")}</div>
              <div class="t-body13 empty-body files-center-text">{tf("files.filesTab.hasNoEntries", p.listing.path)}</div>
            </div>
          </>
        }
      >
        <FileList listing={p.listing} view={p.view} />
      </Show>
      <Show when={p.listing.note}>
        {(note) => (
          <div class="files-note">
            <InfoIcon size={12} />
            <span>{note()}</span>
          </div>
        )}
      </Show>
    </>
  );
}
