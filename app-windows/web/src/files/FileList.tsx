// The listing's rows under their column header, with the list's keys: Alt+Up goes up, Enter and
// Alt+Down open the selected row, Up and Down move the selection.
import { Index, Match, Show, Switch } from "solid-js";
import { t } from "../main/labels";
import type { FileRowVM, FilesTabVM, ListingVM } from "../view_models/files";
import { IconButton } from "../widgets/buttons";
import { ChevronRightIcon } from "../widgets/icons";
import { PullIcon } from "../resources/resource_icons";
import { DeviceIcon, FileIcon, FolderFilledIcon, LinkIcon, PipeIcon, SocketIcon } from "./file_icons";
import { send } from "./send";

const open = (name: string) => send("files_go", { to: { open: name } });
const select = (name: string) => send("files_select", { name });

// Rows are updated in place, so the icon follows its row's kind as it changes.
function KindIcon(p: { kind: FileRowVM["kind"] }) {
  return (
    <Switch fallback={<FileIcon size={14} class="file-icon" />}>
      <Match when={p.kind === "directory"}>
        <FolderFilledIcon size={15} class="file-icon folder" />
      </Match>
      <Match when={p.kind === "symlink"}>
        <LinkIcon size={14} class="file-icon" />
      </Match>
      <Match when={p.kind === "device"}>
        <DeviceIcon size={14} class="file-icon" />
      </Match>
      <Match when={p.kind === "pipe"}>
        <PipeIcon size={14} class="file-icon" />
      </Match>
      <Match when={p.kind === "socket"}>
        <SocketIcon size={14} class="file-icon" />
      </Match>
    </Switch>
  );
}

const Header = () => (
  <div class="files-header" role="row">
    <span class="files-col-name">{t("common.name")}</span>
    <span class="files-col-modified">{t("windows.files.modified")}</span>
    <span class="files-col-mode">{t("files.filesTab.mode")}</span>
    <span class="files-col-size">{t("files.filesTab.size")}</span>
    <span class="files-col-action" />
  </div>
);

function FileRow(p: { row: FileRowVM; selected: boolean; fileLinks: string[] }) {
  const tooltip = () =>
    p.row.note ?? (p.row.linkTarget != null ? `${p.row.path} → ${p.row.linkTarget}` : p.row.path);
  const chevron = () => p.row.openable || (p.row.downloadable && p.row.followable && !p.fileLinks.includes(p.row.path));
  return (
    <div
      class="file-row"
      classList={{ selected: p.selected }}
      role="button"
      aria-label={p.row.name}
      aria-current={p.selected ? "true" : undefined}
      onMouseDown={(e) => e.button === 0 && select(p.row.name)}
      onDblClick={() => open(p.row.name)}
      onContextMenu={(e) => {
        e.preventDefault();
        select(p.row.name);
        send("files_menu", { name: p.row.name });
      }}
    >
      <span class="file-icon-cell">
        <KindIcon kind={p.row.kind} />
      </span>
      <span class="file-name" classList={{ lossy: p.row.note != null }} title={tooltip()}>
        <span class="file-title">{p.row.name}</span>
        <Show when={p.row.linkTarget != null}>
          <span class="file-link-target">
            {"→ "}
            <span class="mono">{p.row.linkTarget}</span>
          </span>
        </Show>
      </span>
      <span class="file-meta files-col-modified">{p.row.modified}</span>
      <span class="file-mode files-col-mode mono">{p.row.modeText}</span>
      <span class="file-size files-col-size">{p.row.sizeText}</span>
      <span class="file-action files-col-action">
        <Show when={p.row.downloadable}>
          <span class="file-download">
            <IconButton
              borderless
              size={22}
              label={t(p.row.kind === "directory" ? "files.filesTab.downloadTheFolder" : "files.filesTab.download")}
              icon={<PullIcon size={14} />}
              onClick={() => send("files_download", { name: p.row.name })}
            />
          </span>
        </Show>
        <Show when={chevron()}>
          <ChevronRightIcon size={11} class="file-chevron" />
        </Show>
      </span>
    </div>
  );
}

export function FileList(p: { listing: ListingVM; view: FilesTabVM; headerOnly?: boolean }) {
  let list: HTMLDivElement | undefined;
  const rows = () => p.listing.rows;
  const selectedIndex = () => rows().findIndex((row) => row.name === p.view.selection);

  const onKey = (e: KeyboardEvent) => {
    if (e.altKey && e.key === "ArrowUp") {
      e.preventDefault();
      send("files_go", { to: "up" });
    } else if (e.key === "Enter" || (e.altKey && e.key === "ArrowDown")) {
      e.preventDefault();
      const at = selectedIndex();
      if (at >= 0) open(rows()[at].name);
    } else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      if (rows().length === 0) return;
      e.preventDefault();
      const at = selectedIndex();
      const step = e.key === "ArrowDown" ? 1 : -1;
      const next = at < 0 ? (step > 0 ? 0 : rows().length - 1) : Math.min(rows().length - 1, Math.max(0, at + step));
      select(rows()[next].name);
      list?.querySelectorAll(".file-row")[next]?.scrollIntoView({ block: "nearest" });
    }
  };

  return (
    <Show when={!p.headerOnly} fallback={<Header />}>
      <div class="files-list" tabindex="0" ref={list} onKeyDown={onKey}>
        <Header />
        {/* By position: a pushed view replaces every row object, and a transfer's progress pushes
            often, so rows are updated in place rather than drawn anew. */}
        <Index each={rows()}>
          {(row) => <FileRow row={row()} selected={row().name === p.view.selection} fileLinks={p.view.fileLinks} />}
        </Index>
      </div>
    </Show>
  );
}
