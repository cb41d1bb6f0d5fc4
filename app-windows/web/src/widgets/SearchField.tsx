import { createSignal, Show } from "solid-js";
import { ClearIcon, SearchIcon } from "./icons";
import { Keycaps } from "./buttons";

export function SearchField(p: {
  value: string;
  placeholder: string;
  clearLabel: string;
  onInput: (text: string) => void;
  ref?: (input: HTMLInputElement) => void;
}) {
  const [focused, setFocused] = createSignal(false);
  let input!: HTMLInputElement;
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    if (input.value !== "") {
      e.preventDefault();
      input.value = "";
      p.onInput("");
    } else {
      input.blur();
    }
  };
  return (
    <div class="search-field" classList={{ focused: focused() }}>
      <SearchIcon size={14} class="search-icon" />
      <input
        ref={(el) => {
          input = el;
          p.ref?.(el);
        }}
        class="t-body13"
        type="text"
        spellcheck={false}
        value={p.value}
        placeholder={p.placeholder}
        aria-label={p.placeholder}
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
        onInput={(e) => p.onInput(e.currentTarget.value)}
        onKeyDown={onKeyDown}
      />
      <Show when={p.value !== ""} fallback={<Keycaps keys={["Ctrl", "K"]} />}>
        <button
          type="button"
          class="clear-btn"
          aria-label={p.clearLabel}
          title={p.clearLabel}
          onClick={() => {
            input.value = "";
            p.onInput("");
            input.focus();
          }}
        >
          <ClearIcon size={13} />
        </button>
      </Show>
    </div>
  );
}
