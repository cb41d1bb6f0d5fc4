// The main window: holds the last payload of each pushed view part and hosts the pages.
import { createMemo, createSignal, Match, onCleanup, onMount, Show, Switch } from "solid-js";
import { command, insideHost, setLanguage, subscribe, translateText } from "../ipc";
import { AreaActions, BannerStack } from "../shared/Readiness";
import { installShortcuts } from "../shared/shortcuts";
import type { BannerVM, ToastVM } from "../view_models/common";
import type { ContainerListVM, ListAreaVM, SidebarVM } from "../view_models/containers";
import type { InspectorVM } from "../view_models/inspector";
import { ShellLayout } from "./ShellLayout";
import { ContainerList } from "./ContainerList";
import { InspectorView, type InspectorTab } from "./InspectorView";
import { LaterTab } from "./LaterTab";
import { McpPage } from "../mcp/McpPage";
import { ResourceListPage } from "../resources/ResourceListPage";
import { PortsPage } from "../resources/PortsPage";
import { DiskPage } from "../resources/DiskPage";
import type { ListPageName } from "../view_models/resources";
import { RunSheetLauncher } from "../run/RunSheet";
import { SnapshotGuard } from "./snapshot_guard";
import { DETAIL, SIDEBAR } from "./pane_widths";
import { redrawLabels, t } from "./labels";
import type { PageId } from "./pages";

const TOAST_MS = 3000;
const ERROR_TOAST_MS = 6000;

interface SnapshotReply {
  containers: ContainerListVM | null;
  sidebar: SidebarVM;
  listArea: ListAreaVM | null;
  inspector: InspectorVM | null;
  banner: BannerVM[];
}

// Fire-and-forget: the native side reports what the user must see through toasts and views.
const send = (name: string, args: Record<string, unknown> = {}) => void command(name, args).catch(() => {});

export function WindowRoot() {
  const [page, setPage] = createSignal<PageId>("containers");
  const [containers, setContainers] = createSignal<ContainerListVM | null>(null);
  const [counts, setCounts] = createSignal<SidebarVM>({ containers: null, images: null, volumes: null, networks: null });
  const [listArea, setListArea] = createSignal<ListAreaVM | null>(
    insideHost
      ? null
      : { kind: "failed", title: translateText("windows.app.notRunning"), body: translateText("windows.app.notRunningBody"), actions: [] },
  );
  const [inspector, setInspector] = createSignal<InspectorVM | null>(null);
  const [tab, setTab] = createSignal<InspectorTab>("overview");
  const [toast, setToast] = createSignal<ToastVM | null>(null);
  const [banners, setBanners] = createSignal<BannerVM[]>([]);
  const [sidebarWidth, setSidebarWidth] = createSignal<number>(SIDEBAR.initial);
  const [detailWidth, setDetailWidth] = createSignal<number>(DETAIL.initial);

  let searchInput: HTMLInputElement | undefined;
  let toastTimer: ReturnType<typeof setTimeout> | undefined;
  const guard = new SnapshotGuard();

  const showToast = (vm: ToastVM) => {
    clearTimeout(toastTimer);
    setToast(vm);
    toastTimer = setTimeout(() => setToast(null), vm.error ? ERROR_TOAST_MS : TOAST_MS);
  };
  onCleanup(() => clearTimeout(toastTimer));

  const removeShortcuts = installShortcuts({
    search: () => {
      setPage("containers");
      queueMicrotask(() => {
        if (searchInput?.isConnected) searchInput.focus();
      });
    },
  });
  onCleanup(removeShortcuts);

  const part = <T,>(name: string, apply: (v: T) => void) =>
    subscribe(name, (payload) => {
      guard.saw(name);
      apply(payload as T);
    });

  onMount(async () => {
    await Promise.all([
      part<ContainerListVM | null>("containers", setContainers),
      part<SidebarVM>("sidebar", setCounts),
      part<ListAreaVM | null>("listArea", setListArea),
      part<InspectorVM | null>("inspector", setInspector),
      part<BannerVM[]>("banner", (b) => setBanners(b ?? [])),
      subscribe("language", (code) => void setLanguage(String(code)).catch(() => {})),
      subscribe("toast", (vm) => showToast(vm as ToastVM)),
    ]);
    if (!insideHost) return;
    try {
      const code = await command("language");
      await setLanguage(String(code));
      redrawLabels();
      guard.begin();
      const snap = (await command("snapshot")) as SnapshotReply;
      if (guard.accepts("containers")) setContainers(snap.containers);
      if (guard.accepts("sidebar")) setCounts(snap.sidebar);
      if (guard.accepts("listArea")) setListArea(snap.listArea);
      if (guard.accepts("inspector")) setInspector(snap.inspector);
      if (guard.accepts("banner")) setBanners(snap.banner ?? []);
    } catch {
      return;
    } finally {
      guard.end();
    }
    send("run_window_opened");
  });

  const groupMenu = (project: string) => {
    const group = containers()?.groups.find((g) => g.project === project);
    send("group_menu", { project, actions: group ? group.actions : [] });
  };

  const listPage = createMemo(() => (["images", "volumes", "networks"].includes(page()) ? (page() as ListPageName) : null));

  const body = () => (
    <Switch fallback={<LaterPage />}>
      <Match when={page() === "containers" && listArea()}>
        {(area) => (
          <div class="empty-state">
            <div class="t-empty-title">{area().title}</div>
            <Show when={area().body}>
              <div class="t-body13 empty-body">{area().body}</div>
            </Show>
            <AreaActions actions={area().actions} onAction={(action) => send("run_action", { action })} />
          </div>
        )}
      </Match>
      <Match when={page() === "mcp"}>
        <McpPage />
      </Match>
      <Match when={listPage()} keyed>
        {(name) => <ResourceListPage page={name} />}
      </Match>
      <Match when={page() === "ports"}>
        <PortsPage />
      </Match>
      <Match when={page() === "disk"}>
        <DiskPage />
      </Match>
      <Match when={page() !== "containers"}>
        <LaterTab name={page()} />
      </Match>
      <Match when={containers()}>
        {(vm) => (
          <ContainerList
            vm={vm()}
            focused
            registerSearch={(el) => (searchInput = el)}
            onSearch={(search) => send("set_search", { search })}
            onFilter={(filter) => send("set_filter", { filter })}
            onSort={(sort) => send("set_sort", { sort })}
            onSelect={(id) => send("select", { id })}
            onToggleGroup={(project) => send("toggle_group", { project })}
            onRowMenu={(id) => send("row_menu", { id })}
            onGroupMenu={groupMenu}
          />
        )}
      </Match>
    </Switch>
  );

  const hasDetail = createMemo(() => page() === "containers" && inspector() !== null);
  const hasBanner = createMemo(() => banners().length > 0);

  const detail = () => (
      <InspectorView
        id={inspector()?.id ?? ""}
        header={inspector()!.header}
        overview={inspector()!.overview}
        stats={inspector()!.stats}
        tab={tab()}
        onTab={setTab}
        onAction={(action) => send("action", { action, target: inspector()?.id ?? "" })}
        onOpen={(url) => send("open_url", { url })}
      />
  );

  return (
    <div class="window-root">
      <Show when={toast()}>
        {(vm) => (
          <div class="toast" classList={{ error: vm().error }} role="status">
            <div class="t-card-value">{vm().text}</div>
          </div>
        )}
      </Show>
      <ShellLayout
        page={page()}
        counts={counts()}
        onPage={setPage}
        onSettings={() => send("open_settings")}
        headerActions={page() === "containers" ? <RunSheetLauncher ready={containers() !== null && listArea() === null} /> : undefined}
        hasBanner={hasBanner()}
        banner={<BannerStack items={banners()} onAction={(action) => send("run_action", { action })} />}
        hasDetail={hasDetail()}
        detail={detail()}
        body={body()}
        sidebarWidth={sidebarWidth()}
        detailWidth={detailWidth()}
        onSidebarWidth={setSidebarWidth}
        onDetailWidth={setDetailWidth}
      />
    </div>
  );
}

function LaterPage() {
  return (
    <div class="empty-state">
      <div class="t-empty-title">{t("window.laterPhase.title")}</div>
      <div class="t-body13 empty-body">{t("window.laterPhase.body")}</div>
    </div>
  );
}
