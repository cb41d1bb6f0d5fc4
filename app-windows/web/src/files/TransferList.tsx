// The transfers of the shown container: a bar and the progress text while one runs, its outcome
// after; Show in Explorer for a saved download; Cancel, or Remove from the list once it ended.
import { Index, Show } from "solid-js";
import { t } from "../main/labels";
import type { TransferVM } from "../view_models/files";
import { IconButton } from "../widgets/buttons";
import { SearchIcon } from "../widgets/icons";
import { CrossIcon } from "../logs/log_icons";
import { PullIcon } from "../resources/resource_icons";
import { UploadCircleIcon } from "./file_icons";
import { send } from "./send";

function TransferRow(p: { transfer: TransferVM }) {
  const running = () => p.transfer.state === "running";
  const act = (action: string) => send("files_transfer", { id: p.transfer.id, action });
  return (
    <div class="transfer-row" data-state={p.transfer.state}>
      <Show when={p.transfer.upload} fallback={<PullIcon size={15} class="transfer-icon" />}>
        <UploadCircleIcon size={15} class="transfer-icon" />
      </Show>
      <span class="transfer-title" title={p.transfer.title}>{p.transfer.title}</span>
      <Show
        when={running()}
        fallback={
          <span class="transfer-detail" classList={{ failed: p.transfer.state === "failed" }} title={p.transfer.detail}>
            {p.transfer.detail}
          </span>
        }
      >
        <span class="transfer-bar" classList={{ indeterminate: p.transfer.fraction == null }}>
          <span
            class="transfer-bar-fill"
            style={p.transfer.fraction == null ? undefined : { width: `${Math.round(p.transfer.fraction * 100)}%` }}
          />
        </span>
        <span class="transfer-detail">{p.transfer.detail}</span>
      </Show>
      <Show when={p.transfer.reveal}>
        <IconButton borderless size={22} label={t("common.showInFinder")} icon={<SearchIcon size={13} />} onClick={() => act("reveal")} />
      </Show>
      <IconButton
        borderless
        size={22}
        label={running() ? t("common.cancel") : t("files.filesTab.removeFromTheList")}
        icon={<CrossIcon size={11} strokeWidth={2.25} />}
        onClick={() => act(running() ? "cancel" : "dismiss")}
      />
    </div>
  );
}

export function TransferList(p: { transfers: TransferVM[] }) {
  return (
    <div class="files-transfers">
      <Index each={p.transfers}>{(transfer) => <TransferRow transfer={transfer()} />}</Index>
    </div>
  );
}
