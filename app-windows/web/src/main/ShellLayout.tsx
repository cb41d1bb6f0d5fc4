// The three-column shell: sidebar, list area and the detail pane, with draggable dividers.
import { Show, type JSX } from "solid-js";
import type { SidebarVM } from "../view_models/containers";
import { Sidebar } from "./Sidebar";
import { pageInfo, type PageId } from "./pages";
import { draggedDetailWidth, draggedSidebarWidth } from "./pane_widths";
import { t } from "./labels";

export function ShellLayout(p: {
  page: PageId;
  counts: SidebarVM;
  onPage: (page: PageId) => void;
  onSettings: () => void;
  headerActions?: JSX.Element;
  // Presence is told apart from content so that the content is made once, not on every check.
  hasBanner: boolean;
  banner?: JSX.Element;
  hasDetail: boolean;
  detail?: JSX.Element;
  body: JSX.Element;
  sidebarWidth: number;
  detailWidth: number;
  onSidebarWidth: (w: number) => void;
  onDetailWidth: (w: number) => void;
}) {
  const drag = (e: MouseEvent, apply: (dx: number) => void) => {
    e.preventDefault();
    const x0 = e.clientX;
    const move = (m: MouseEvent) => apply(m.clientX - x0);
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };
  let detailPane!: HTMLElement;
  return (
    <div
      class="shell"
      style={{
        "--sidebar-width": `${p.sidebarWidth}px`,
        "--detail-width": p.hasDetail ? `${p.detailWidth}px` : "0px",
      }}
    >
      <aside class="shell-sidebar">
        <Sidebar page={p.page} counts={p.counts} onPage={p.onPage} onSettings={p.onSettings} />
        <div
          class="divider divider-sidebar"
          onMouseDown={(e) => {
            const start = p.sidebarWidth;
            drag(e, (dx) => p.onSidebarWidth(draggedSidebarWidth(start, dx)));
          }}
        />
      </aside>
      <main class="shell-list">
        <header class="page-header">
          <div class="page-header-text">
            <div class="t-page-title page-title">{t(pageInfo(p.page).title)}</div>
            <div class="t-page-subtitle page-subtitle">{t(pageInfo(p.page).subtitle)}</div>
          </div>
          <div class="page-header-actions">{p.headerActions}</div>
        </header>
        <Show when={p.hasBanner}>
          <div class="page-banner">{p.banner}</div>
        </Show>
        <div class="page-body">{p.body}</div>
      </main>
      <Show when={p.hasDetail}>
        <aside class="shell-detail" ref={detailPane}>
          <div
            class="divider divider-detail"
            onMouseDown={(e) => {
              // A window too small for the chosen width draws the pane narrower: a drag starts
              // from the width on screen, so the pane follows the pointer at once.
              const start = Math.min(p.detailWidth, Math.round(detailPane.getBoundingClientRect().width));
              drag(e, (dx) => p.onDetailWidth(draggedDetailWidth(start, dx)));
            }}
          />
          <div class="detail-content">{p.detail}</div>
        </aside>
      </Show>
    </div>
  );
}
