import { Show } from "solid-js";
import { StateDot } from "../widgets/StateDot";
import { IconButton } from "../widgets/buttons";
import { ChevronDownIcon, ChevronRightIcon, MoreIcon } from "../widgets/icons";
import { stateTextColour } from "../widgets/roles";
import { LogoMark } from "../shared/Sparkline";
import type { ContainerGroupVM } from "../view_models/containers";
import { t } from "./labels";

export function GroupHeader(p: { group: ContainerGroupVM; onToggle: (project: string) => void; onMenu: (project: string) => void }) {
  return (
    <div
      role="button"
      class="group-header card-slice"
      classList={{ "slice-single": p.group.collapsed, "slice-top": !p.group.collapsed }}
      aria-expanded={!p.group.collapsed}
      onClick={() => p.onToggle(p.group.project)}
    >
      <span class="group-chevron">
        <Show when={p.group.collapsed} fallback={<ChevronDownIcon size={12} strokeWidth={2.5} />}>
          <ChevronRightIcon size={12} strokeWidth={2.5} />
        </Show>
      </span>
      <LogoMark size={24} class="group-glyph" />
      <div class="group-name">
        <div class="t-group-title group-title">{p.group.project}</div>
        <Show when={p.group.folder}>
          {(folder) => <div class="t-group-meta group-folder" title={folder()}>{folder()}</div>}
        </Show>
      </div>
      <div class="group-aggregate">
        <div class="group-count-line">
          <StateDot role={p.group.dot} size={7} />
          <span class="t-group-count">{p.group.count}</span>
        </div>
        <Show when={p.group.meta}>
          {(meta) => (
            <div
              class="t-group-meta group-meta"
              style={{ color: p.group.metaRole ? stateTextColour(p.group.metaRole) : "var(--text-secondary)" }}
            >
              {meta()}
            </div>
          )}
        </Show>
      </div>
      <span class="group-more" onClick={(e) => e.stopPropagation()}>
        <IconButton
          icon={<MoreIcon size={14} />}
          borderless
          label={t("components.buttons.more")}
          onClick={() => p.onMenu(p.group.project)}
        />
      </span>
    </div>
  );
}
