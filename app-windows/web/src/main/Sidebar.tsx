import { For, Show } from "solid-js";
import { Dynamic } from "solid-js/web";
import { GearIcon } from "../widgets/icons";
import { LogoMark } from "../shared/Sparkline";
import type { SidebarVM } from "../view_models/containers";
import { PAGES, type PageId, type PageInfo } from "./pages";
import { t } from "./labels";

const SECTIONS: { title: string; pages: PageId[] }[] = [
  { title: "window.sidebar.docker", pages: ["containers", "images", "volumes", "networks", "disk"] },
  { title: "window.sidebar.mac", pages: ["ports", "mcp"] },
];

export function Sidebar(p: { page: PageId; counts: SidebarVM; onPage: (page: PageId) => void; onSettings: () => void }) {
  const count = (info: PageInfo) => (info.counted ? p.counts[info.id as keyof SidebarVM] : null);
  return (
    <nav class="sidebar" aria-label={t("window.sidebar.pemrow")}>
      <div class="sidebar-brand">
        <LogoMark size={32} lineWidth={1.75} class="brand-glyph" />
        <span class="t-brand-title">{t("window.sidebar.pemrow")}</span>
      </div>
      <For each={SECTIONS}>
        {(section) => (
          <div class="sidebar-section">
            <div class="sidebar-section-title">{t(section.title)}</div>
            <For each={PAGES.filter((info) => section.pages.includes(info.id))}>
              {(info) => (
                <button
                  type="button"
                  class="sidebar-row"
                  classList={{ selected: p.page === info.id }}
                  aria-current={p.page === info.id ? "page" : undefined}
                  onClick={() => p.onPage(info.id)}
                >
                  <Dynamic component={info.icon} size={18} />
                  <span class="sidebar-label">{t(info.title)}</span>
                  <Show when={count(info) !== null && count(info) !== undefined}>
                    <span class="sidebar-badge tnum">{count(info)}</span>
                  </Show>
                </button>
              )}
            </For>
          </div>
        )}
      </For>
      <div class="sidebar-spacer" />
      <button
        type="button"
        class="sidebar-gear"
        aria-label={t("common.settings")}
        title={t("window.sidebar.settings")}
        onClick={() => p.onSettings()}
      >
        <GearIcon size={16} />
      </button>
    </nav>
  );
}
