// The frame of every resource sheet: a modal sheet over a scrim, its title, content, error line and
// buttons. While it is open, Escape cancels and Enter outside a button runs the default action;
// the key listener sits on the window in the capture phase, ahead of every other handler.
import { onCleanup, onMount, Show, type JSX } from "solid-js";
import { Button } from "../widgets/buttons";
import { WarningIcon } from "../widgets/icons";

export function SheetDialog(p: {
  title: string;
  error?: string | null;
  buttons: JSX.Element;
  onCancel: () => void;
  onDefault?: () => void;
  children: JSX.Element;
}) {
  let sheet!: HTMLDivElement;
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      p.onCancel();
    } else if (e.key === "Enter" && !(e.target instanceof HTMLButtonElement)) {
      e.preventDefault();
      (p.onDefault ?? p.onCancel)();
    }
  };
  window.addEventListener("keydown", onKey, true);
  onCleanup(() => window.removeEventListener("keydown", onKey, true));
  onMount(() => {
    const first = sheet.querySelector<HTMLElement>("input") ?? sheet.querySelector<HTMLElement>("button.default");
    first?.focus();
  });
  return (
    <div
      class="sheet-scrim"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) p.onCancel();
      }}
    >
      <div ref={sheet} class="sheet" role="dialog" aria-modal="true" aria-label={p.title}>
        <div class="sheet-title">{p.title}</div>
        {p.children}
        <Show when={p.error}>
          <div class="sheet-error" role="alert">
            <WarningIcon size={14} class="sheet-error-icon" />
            <span class="selectable">{p.error}</span>
          </div>
        </Show>
        <div class="sheet-buttons">{p.buttons}</div>
      </div>
    </div>
  );
}

export function SheetField(p: {
  label: string;
  value: string;
  placeholder?: string;
  note?: string;
  disabled?: boolean;
  onInput: (text: string) => void;
}) {
  return (
    <label class="sheet-field">
      <span class="sheet-label">{p.label}</span>
      <input
        type="text"
        class="sheet-input"
        spellcheck={false}
        value={p.value}
        placeholder={p.placeholder}
        disabled={p.disabled}
        onInput={(e) => p.onInput(e.currentTarget.value)}
      />
      <Show when={p.note}>
        <span class="sheet-note">{p.note}</span>
      </Show>
    </label>
  );
}

export function SheetCheck(p: { label: string; checked: boolean; disabled?: boolean; onChange: (checked: boolean) => void }) {
  return (
    <label class="sheet-check">
      <input type="checkbox" checked={p.checked} disabled={p.disabled} onChange={(e) => p.onChange(e.currentTarget.checked)} />
      <span>{p.label}</span>
    </label>
  );
}

// A secondary button that closes the sheet unless told otherwise; `isDefault` marks it as the
// button Enter and the first focus go to.
export function SheetCancelButton(p: { title: string; isDefault?: boolean; onClick: () => void }) {
  return <Button kind="secondary" class={p.isDefault ? "default" : undefined} label={p.title} onClick={() => p.onClick()} />;
}
