// Widgets that show readiness problems and their actions: the banner stack, the row of area
// actions and the titles of action ids.
import { createSignal, For, Show } from "solid-js";
import { formatText, translateText } from "../ipc";
import { Button } from "../widgets/buttons";
import { Icon, type IconProps } from "../widgets/icons";
import type { BannerVM } from "../view_models/common";

const ACTION_KEYS: Record<string, string> = {
  "vm.start": "actions.vMActions.startContainerServices",
  "vm.restart": "actions.vMActions.restartContainerServices",
  "wsl.install": "windows.readiness.installWsl",
  "wsl.update": "windows.readiness.updateWsl",
  "wsl.page": "windows.readiness.wslPage",
  troubleshoot: "present.vMPresenter.troubleshoot",
};

// An id outside the table is tried as a key itself, so an id that is no key reads as written.
export const actionTitle = (id: string) => translateText(ACTION_KEYS[id] ?? id);

const small = (p: IconProps, size: number, stroke?: number): IconProps => ({ size, strokeWidth: stroke, ...p });

export const ArrowRightIcon = (p: IconProps) => (
  <Icon {...small(p, 12, 2.25)}>
    <path d="M5 12h14M13 6l6 6-6 6" />
  </Icon>
);

export const MinusCircleIcon = (p: IconProps) => (
  <Icon {...small(p, 16)}>
    <circle cx="12" cy="12" r="9" />
    <path d="M8 12h8" />
  </Icon>
);

export const WarningIcon = (p: IconProps) => (
  <Icon {...small(p, 14)}>
    <path d="M10.3 3.9 2.4 18a2 2 0 0 0 1.7 3h15.8a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0Z" fill="currentColor" />
    <path d="M12 9v4.5" stroke="var(--canvas)" stroke-width="2.2" />
    <circle cx="12" cy="17.2" r="1.2" fill="var(--canvas)" stroke="none" />
  </Icon>
);

export const RefreshIcon = (p: IconProps) => (
  <Icon {...small(p, 12, 2)}>
    <path d="M20 11a8 8 0 0 0-14.3-4.9L4 8" />
    <path d="M4 3v5h5" />
    <path d="M4 13a8 8 0 0 0 14.3 4.9L20 16" />
    <path d="M20 21v-5h-5" />
  </Icon>
);

export const ErrorIcon = (p: IconProps) => (
  <Icon {...small(p, 14)}>
    <path d="M8.3 2.5h7.4l5.3 5.3v7.4l-5.3 5.3H8.3L3 15.2V7.8Z" fill="currentColor" />
    <path d="m9 9 6 6m0-6-6 6" stroke="var(--canvas)" stroke-width="2.2" />
  </Icon>
);

export function BannerStack(p: { items: BannerVM[]; onAction: (action: string) => void }) {
  const [expanded, setExpanded] = createSignal(false);
  const shown = () => (expanded() ? p.items : p.items.slice(0, 2));
  const hidden = () => p.items.length - shown().length;
  return (
    <div class="banner-stack">
      <For each={shown()}>
        {(item) => (
          <div class="banner-item" classList={{ error: item.severity === "error" }} role="status">
            <Show when={item.severity === "error"} fallback={<WarningIcon class="banner-icon" />}>
              <ErrorIcon class="banner-icon" />
            </Show>
            <span class="banner-text" title={item.text}>{item.text}</span>
            <Show when={item.action}>
              {(a) => <Button label={a().title} onClick={() => p.onAction(a().action)} />}
            </Show>
          </div>
        )}
      </For>
      <Show when={hidden() > 0}>
        <button type="button" class="banner-more" onClick={() => setExpanded(true)}>
          {formatText("components.banner.more", [hidden()])}
        </button>
      </Show>
    </div>
  );
}

export function AreaActions(p: { actions: string[]; onAction: (action: string) => void }) {
  return (
    <Show when={p.actions.length > 0}>
      <div class="area-actions">
        <For each={p.actions}>
          {(id, i) => <Button kind={i() === 0 ? "primary" : "secondary"} label={actionTitle(id)} onClick={() => p.onAction(id)} />}
        </For>
      </div>
    </Show>
  );
}
