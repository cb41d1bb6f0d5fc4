// The containers page's run sheet: a new container from an image, or an existing one edited and
// re-created. The page keeps only what the user types; the native side checks rows, runs the
// creation or re-creation and pushes its progress as `runSheet`.
import { createEffect, createMemo, createSignal, For, Index, on, onCleanup, onMount, Show, type JSX } from "solid-js";
import { createStore, produce } from "solid-js/store";
import { command, subscribe } from "../ipc";
import { t } from "../main/labels";
import { Button, IconButton } from "../widgets/buttons";
import { BoxIcon, ChevronDownIcon, MoreIcon, PlayIcon, PlusIcon, RefreshIcon, WarningIcon } from "../widgets/icons";
import { ArrowRightIcon, MinusCircleIcon } from "./run_icons";
import { copySpec, emptySpec, type RunSheetVM, type RunSpec, type ShareRunVM } from "./view_models";
import "./run_sheet.css";

const send = (name: string, args: Record<string, unknown> = {}) => void command(name, args).catch(() => {});

export function RunSheetLauncher(p: { ready: boolean }) {
  const [open, setOpen] = createSignal(false);
  const [edit, setEdit] = createSignal<RunSpec | null>(null);
  const [generation, setGeneration] = createSignal(0);

  const openNew = () => {
    if (!p.ready || open()) return;
    setEdit(null);
    setGeneration(generation() + 1);
    setOpen(true);
  };
  const close = () => {
    setOpen(false);
    setEdit(null);
  };

  const onKey = (e: KeyboardEvent) => {
    if (e.ctrlKey && !e.shiftKey && !e.altKey && (e.key === "n" || e.key === "N")) {
      e.preventDefault();
      openNew();
    }
  };
  window.addEventListener("keydown", onKey);
  let unsubscribe: (() => void) | undefined;
  let gone = false;
  void subscribe<RunSpec>("runSheetEdit", (spec) => {
    setOpen(false);
    setEdit(copySpec(spec));
    setGeneration(generation() + 1);
    setOpen(true);
  }).then((off) => (gone ? off() : (unsubscribe = off)));
  onCleanup(() => {
    gone = true;
    window.removeEventListener("keydown", onKey);
    unsubscribe?.();
  });

  return (
    <>
      <Button
        kind="primary"
        class="run-new"
        icon={<PlusIcon size={12} strokeWidth={2.5} />}
        label={t("window.pageHost.new")}
        title={t("window.pageHost.runANewContainerN")}
        disabled={!p.ready}
        onClick={openNew}
      />
      <IconButton icon={<MoreIcon size={16} />} label={t("components.buttons.more")} onClick={() => send("run_overflow_menu")} />
      <Show when={open() && generation()} keyed>
        <RunContainerSheet edit={edit()} ready={p.ready} onClose={close} />
      </Show>
    </>
  );
}

type Section = "port" | "env" | "volume";

const firstField = (section: Section, i: number) =>
  section === "port" ? `port:${i}.0` : section === "env" ? `env:${i}` : `volumeSource:${i}`;

export function RunContainerSheet(p: { edit: RunSpec | null; ready: boolean; onClose: () => void }) {
  const [form, setForm] = createStore<RunSpec>(p.edit ? copySpec(p.edit) : emptySpec());
  const [view, setView] = createSignal<RunSheetVM | null>(null);
  const [notes, setNotes] = createSignal<ShareRunVM | null>(null);
  let dialog: HTMLDivElement | undefined;

  const recreating = () => view()?.mode === "recreate";
  const busy = () => view()?.busy ?? false;
  const cancellable = () => view()?.cancellable ?? true;
  const canSubmit = () => !busy() && form.image.trim() !== "" && p.ready;

  const field = (name: string) => dialog?.querySelector<HTMLInputElement>(`[name="${CSS.escape(name)}"]`) ?? null;
  const focusField = (name: string) => {
    requestAnimationFrame(() => {
      const input = field(name);
      if (!input) return;
      input.focus();
      input.setSelectionRange(input.value.length, input.value.length);
    });
  };

  let unsubscribe: (() => void) | undefined;
  let closed = false;
  onMount(async () => {
    unsubscribe = await subscribe<RunSheetVM>("runSheet", (vm) => {
      setView(vm);
      if (vm.phase === "done") p.onClose();
    });
    if (closed) unsubscribe();
    try {
      setView((await command("run_sheet_open", { edit: p.edit !== null })) as RunSheetVM);
    } catch {
      // Outside the host the sheet still fills and closes.
    }
    focusField("image");
  });

  // Share notes follow the volume sources, 150 ms after they last changed.
  let notesTimer: ReturnType<typeof setTimeout> | undefined;
  const sources = createMemo(() => form.volumes.map((v) => v.source).join("\n"));
  createEffect(
    on(sources, () => {
      clearTimeout(notesTimer);
      const list = form.volumes.map((v) => v.source);
      notesTimer = setTimeout(() => {
        command("shares_run", { sources: list })
          .then((vm) => setNotes((vm as ShareRunVM | null) ?? null))
          .catch(() => setNotes(null));
      }, 150);
    }),
  );
  createEffect(() => {
    const n = notes();
    if (n && !n.polling && form.polling) setForm("polling", false);
  });
  onCleanup(() => {
    closed = true;
    clearTimeout(notesTimer);
    unsubscribe?.();
  });

  const changed = () => {
    if (view()?.invalid) send("run_sheet_edited");
  };
  const change = (fn: (f: RunSpec) => void) => {
    setForm(produce(fn));
    changed();
  };

  const addRow = (section: Section) => {
    change((f) => {
      if (section === "port") f.ports.push({ host_ip: "", host_port: "", container_port: "", proto: "tcp" });
      else if (section === "env") f.env.push("");
      else f.volumes.push({ source: "", target: "", read_only: false });
    });
    const count = section === "port" ? form.ports.length : section === "env" ? form.env.length : form.volumes.length;
    focusField(firstField(section, count - 1));
  };

  const isBlank = (section: Section, i: number) => {
    if (section === "port") {
      const r = form.ports[i];
      return !r.host_ip.trim() && !r.host_port.trim() && !r.container_port.trim();
    }
    if (section === "env") return !form.env[i].trim();
    const v = form.volumes[i];
    return !v.source.trim() && !v.target.trim();
  };

  const checkRow = async (section: Section, index: number) => {
    let reply: unknown;
    try {
      reply = await command("run_sheet_row", { spec: copySpec(form), section, index });
    } catch {
      return;
    }
    if (reply !== "ok") return;
    const count = section === "port" ? form.ports.length : section === "env" ? form.env.length : form.volumes.length;
    for (let i = 0; i < count; i++) {
      if (isBlank(section, i)) return focusField(firstField(section, i));
    }
    addRow(section);
  };

  const submit = () => {
    if (!canSubmit()) return;
    send("run_sheet_submit", { spec: copySpec(form) });
  };
  const cancel = () => {
    if (!cancellable()) return;
    send("run_sheet_cancel");
    p.onClose();
  };

  // On the window: the sheet is modal, and a busy form gives up the focus its fields had.
  const onDialogKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      cancel();
    } else if (e.key === "Enter" && e.ctrlKey) {
      e.preventDefault();
      submit();
    }
  };
  window.addEventListener("keydown", onDialogKey);
  onCleanup(() => window.removeEventListener("keydown", onDialogKey));
  const topKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" && !e.ctrlKey) {
      e.preventDefault();
      submit();
    }
  };
  const rowKey = (section: Section, index: () => number) => (e: KeyboardEvent) => {
    if (e.key === "Enter" && !e.ctrlKey) {
      e.preventDefault();
      e.stopPropagation();
      void checkRow(section, index());
    }
  };

  const onEnvPaste = (index: number) => async (e: ClipboardEvent) => {
    const pasted = e.clipboardData?.getData("text") ?? "";
    if (!/[\r\n]/.test(pasted)) return;
    e.preventDefault();
    const input = e.currentTarget as HTMLInputElement;
    const value = input.value;
    const text = value.slice(0, input.selectionStart ?? value.length) + pasted + value.slice(input.selectionEnd ?? value.length);
    let rows: string[];
    try {
      rows = ((await command("run_sheet_env_paste", { text })) as string[]) ?? [];
    } catch {
      return;
    }
    change((f) => {
      f.env.splice(index, 1, ...(rows.length ? rows : [""]));
    });
    focusField(`env:${index + Math.max(0, rows.length - 1)}`);
  };

  const removeButton = (onClick: () => void) => (
    <IconButton icon={<MinusCircleIcon size={14} />} size={24} borderless label={t("common.remove")} onClick={onClick} />
  );

  const sectionHead = (label: string, detail: string, add: string, section: Section) => (
    <div class="run-section">
      <div class="run-section-text">
        <span class="t-card-label">{label}</span>
        <span class="run-detail">{detail}</span>
      </div>
      <Button class="run-add" icon={<PlusIcon size={12} />} label={add} onClick={() => addRow(section)} />
    </div>
  );

  const restartTitle = () => view()?.restart.find((o) => o.value === form.restart)?.title ?? form.restart;

  const status = (): JSX.Element => {
    const vm = view();
    const phase = vm?.phase ?? "editing";
    if (phase === "editing" || phase === "done") {
      return <span class="run-hint">{p.ready ? t("containers.runContainerSheet.missingImagesArePulledFirst") : t("containers.runContainerSheet.containersAreNotAvailable")}</span>;
    }
    if (phase === "failed") {
      return (
        <div class="run-failure" role="alert">
          <WarningIcon size={14} />
          <div class="run-failure-text">
            <Show when={vm?.status}>
              <div class="run-failure-note">{vm!.status}</div>
            </Show>
            <div class="run-failure-message" title={vm?.error ?? ""}>{vm?.error}</div>
          </div>
        </div>
      );
    }
    return (
      <div class="run-progress">
        <Show when={phase === "pulling"} fallback={<span class="run-spinner" aria-hidden="true" />}>
          <div class="run-bar" classList={{ indeterminate: vm?.progress == null }}>
            <div class="run-bar-fill" style={vm?.progress != null ? { width: `${Math.round(vm.progress * 100)}%` } : undefined} />
          </div>
        </Show>
        <span class="run-status" title={vm?.status ?? ""}>{vm?.status}</span>
      </div>
    );
  };

  return (
    <div class="run-overlay" onMouseDown={(e) => e.target === e.currentTarget && cancel()}>
      <div
        class="run-sheet"
        role="dialog"
        aria-modal="true"
        aria-label={recreating() ? t("containers.recreate.title") : t("containers.runContainerSheet.runAContainer")}
        ref={dialog}
      >
        <header class="run-header">
          <div class="run-header-icon">
            <BoxIcon size={20} />
          </div>
          <div class="run-header-text">
            <div class="run-title">{recreating() ? t("containers.recreate.title") : t("containers.runContainerSheet.runAContainer")}</div>
            <div class="run-subtitle">
              {recreating() ? t("containers.recreate.subtitle") : t("containers.runContainerSheet.createAContainerFromAnImageAndStartIt")}
            </div>
          </div>
        </header>
        <div class="run-body">
          <fieldset class="run-form" disabled={busy()}>
            <div class="run-card">
              <label class="run-top">
                <span class="run-label">
                  {t("containers.runContainerSheet.image")} <span class="run-detail">{t("containers.runContainerSheet.pulledOnlyWhenItIsNotHereYet")}</span>
                </span>
                <Field name={"image"} value={form.image} mono={true} placeholder={"busybox:1.37"} onInput={(v) => change((f) => void (f.image = v))} onKeyDown={topKey} invalid={view()?.invalid === "image"} />
              </label>
              <label class="run-top">
                <span class="run-label">
                  {t("common.name")}
                  <Show when={!recreating()}>
                    {" "}
                    <span class="run-detail">{t("containers.runContainerSheet.optional")}</span>
                  </Show>
                </span>
                <Field name={"name"} value={form.name} placeholder={recreating() ? "" : t("containers.runContainerSheet.generatedWhenEmpty")} onInput={(v) => change((f) => void (f.name = v))} onKeyDown={topKey} invalid={view()?.invalid === "name"} />
              </label>
              <label class="run-top">
                <span class="run-label">
                  {t("containers.runContainerSheet.command")} <span class="run-detail">{t("containers.runContainerSheet.optionalTheImageSOwnWhenEmpty")}</span>
                </span>
                <Field name={"command"} value={form.command} mono={true} placeholder={"sleep infinity"} onInput={(v) => change((f) => void (f.command = v))} onKeyDown={topKey} invalid={view()?.invalid === "command"} />
              </label>
            </div>

            <div class="run-card">
              {sectionHead(t("common.ports"), t("containers.runContainerSheet.hostAddressHostPortContainerPort"), t("containers.runContainerSheet.addPort"), "port")}
              <Index each={form.ports}>
                {(row, i) => (
                  <div class="run-row">
                    <Field name={`port:${i}.0`} value={row().host_ip} mono={true} width={122} placeholder={t("containers.runContainerSheet.allInterfaces")} onInput={(v) => change((f) => void (f.ports[i].host_ip = v))} onKeyDown={rowKey("port", () => i)} invalid={view()?.invalid === `port:${i}.0`} />
                    <Field name={`hostPort:${i}`} value={row().host_port} mono={true} width={64} placeholder={t("containers.runContainerSheet.auto")} onInput={(v) => change((f) => void (f.ports[i].host_port = v))} onKeyDown={rowKey("port", () => i)} invalid={view()?.invalid === `hostPort:${i}`} />
                    <ArrowRightIcon size={12} class="run-arrow" />
                    <Field name={`containerPort:${i}`} value={row().container_port} mono={true} width={64} placeholder={"80"} onInput={(v) => change((f) => void (f.ports[i].container_port = v))} onKeyDown={rowKey("port", () => i)} invalid={view()?.invalid === `containerPort:${i}`} />
                    <div class="segmented small run-proto" role="tablist">
                      <For each={["tcp", "udp"] as const}>
                        {(proto) => (
                          <button
                            type="button"
                            role="tab"
                            class="segment"
                            classList={{ selected: row().proto === proto }}
                            aria-selected={row().proto === proto}
                            onClick={() => change((f) => void (f.ports[i].proto = proto))}
                          >
                            {proto}
                          </button>
                        )}
                      </For>
                    </div>
                    {removeButton(() => change((f) => void f.ports.splice(i, 1)))}
                  </div>
                )}
              </Index>
            </div>

            <div class="run-card">
              {sectionHead(t("containers.runContainerSheet.environment"), "KEY=VALUE", t("containers.runContainerSheet.addVariable"), "env")}
              <Index each={form.env}>
                {(row, i) => (
                  <div class="run-row">
                    <Field name={`env:${i}`} value={row()} mono={true} placeholder={"KEY=VALUE"} onInput={(v) => change((f) => void (f.env[i] = v))} onKeyDown={rowKey("env", () => i)} onPaste={(e) => void onEnvPaste(i)(e)} invalid={view()?.invalid === `env:${i}`} />
                    {removeButton(() => change((f) => void f.env.splice(i, 1)))}
                  </div>
                )}
              </Index>
            </div>

            <div class="run-card">
              {sectionHead(t("common.volumes"), t("containers.runContainerSheet.volumeNameOrHostPathPathInTheContainer"), t("containers.runContainerSheet.addVolume"), "volume")}
              <Index each={form.volumes}>
                {(row, i) => (
                  <>
                    <div class="run-row">
                      <Field name={`volumeSource:${i}`} value={row().source} mono={true} placeholder={t("containers.runContainerSheet.dataOrProjectsApp")} onInput={(v) => change((f) => void (f.volumes[i].source = v))} onKeyDown={rowKey("volume", () => i)} invalid={view()?.invalid === `volumeSource:${i}`} />
                      <ArrowRightIcon size={12} class="run-arrow" />
                      <Field name={`volumeTarget:${i}`} value={row().target} mono={true} placeholder={"/data"} onInput={(v) => change((f) => void (f.volumes[i].target = v))} onKeyDown={rowKey("volume", () => i)} invalid={view()?.invalid === `volumeTarget:${i}`} />
                      <label class="run-ro" title={t("containers.runContainerSheet.readOnly")}>
                        <input type="checkbox" checked={row().read_only} onChange={(e) => change((f) => void (f.volumes[i].read_only = e.currentTarget.checked))} />
                        {t("containers.runContainerSheet.ro")}
                      </label>
                      {removeButton(() => change((f) => void f.volumes.splice(i, 1)))}
                    </div>
                    <Show when={notes()?.notes[i]}>
                      {(note) => (
                        <div class="run-volume-note" classList={{ mirrored: note().mirrored }}>
                          {note().text}
                        </div>
                      )}
                    </Show>
                  </>
                )}
              </Index>
              <Show when={notes()?.polling}>
                <div class="run-hairline" />
                <div class="run-option">
                  <div class="run-option-text">
                    <span>{notes()!.title}</span>
                    <span class="run-detail">{notes()!.detail}</span>
                  </div>
                  <Toggle on={form.polling} label={notes()!.title} onChange={() => change((f) => void (f.polling = !f.polling))} />
                </div>
              </Show>
            </div>

            <div class="run-card">
              <div class="run-option">
                <span>{t("containers.runContainerSheet.restartPolicy")}</span>
                <label class="popup-btn" style={{ height: "28px" }} title={t("containers.runContainerSheet.restartPolicy")}>
                  <span class="popup-value">{restartTitle()}</span>
                  <ChevronDownIcon size={9} strokeWidth={2.5} class="popup-chevron" />
                  <select
                    aria-label={t("containers.runContainerSheet.restartPolicy")}
                    value={form.restart}
                    onChange={(e) => change((f) => void (f.restart = e.currentTarget.value))}
                  >
                    <For each={view()?.restart ?? []}>{(o) => <option value={o.value} selected={o.value === form.restart}>{o.title}</option>}</For>
                  </select>
                </label>
              </div>
              <div class="run-hairline" />
              <div class="run-option">
                <span>{t("containers.runContainerSheet.startAfterCreate")}</span>
                <Toggle on={form.start} label={t("containers.runContainerSheet.startAfterCreate")} onChange={() => change((f) => void (f.start = !f.start))} />
              </div>
            </div>
          </fieldset>
        </div>
        <footer class="run-footer">
          <div class="run-status-area">{status()}</div>
          <Button label={t("common.cancel")} disabled={!cancellable()} onClick={cancel} />
          <Button
            kind="primary"
            class="run-submit"
            icon={recreating() ? <RefreshIcon size={11} /> : <PlayIcon size={11} />}
            label={recreating() ? t("containers.recreate.recreatePrompt") : form.start ? t("containers.runContainerSheet.run") : t("common.create")}
            disabled={!canSubmit()}
            onClick={submit}
          />
        </footer>
      </div>
    </div>
  );
}

interface FieldProps {
  name: string;
  value: string;
  mono?: boolean;
  placeholder?: string;
  width?: number;
  invalid?: boolean;
  onInput: (value: string) => void;
  onKeyDown?: (e: KeyboardEvent) => void;
  onPaste?: (e: ClipboardEvent) => void;
}

function Field(props: FieldProps) {
  return (
    <input
      class="run-field"
      classList={{ mono: !!props.mono, invalid: !!props.invalid }}
      name={props.name}
      value={props.value}
      placeholder={props.placeholder ?? ""}
      style={props.width ? { width: `${props.width}px`, flex: "none" } : undefined}
      spellcheck={false}
      autocomplete="off"
      autocapitalize="off"
      onInput={(e) => props.onInput(e.currentTarget.value)}
      onKeyDown={(e) => props.onKeyDown?.(e)}
      onPaste={(e) => props.onPaste?.(e)}
    />
  );
}

function Toggle(p: { on: boolean; label: string; onChange: () => void }) {
  return (
    <button type="button" role="switch" class="run-toggle" classList={{ on: p.on }} aria-checked={p.on} aria-label={p.label} onClick={() => p.onChange()}>
      <span class="run-knob" />
    </button>
  );
}


