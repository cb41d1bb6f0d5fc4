import { createEffect, createSignal, on, Show, untrack } from "solid-js";
import { ClearIcon, SearchIcon } from "./icons";
import { Keycaps } from "./buttons";

// The field holds its own text. `value` is the search the native side last echoed back, and on a
// loaded machine an echo can trail the keys typed since: while the field has the focus, or the
// text last typed has not come back yet, an echo never replaces the text (the next key would build
// on the older one and a character would be lost). Once the field is idle an echo applies, so a
// search the native side sets (a cleared filter, another page) still shows.
export function SearchField(p: {
  value: string;
  placeholder: string;
  clearLabel: string;
  onInput: (text: string) => void;
  ref?: (input: HTMLInputElement) => void;
}) {
  const [focused, setFocused] = createSignal(false);
  const [text, setText] = createSignal(untrack(() => p.value));
  let unanswered: string | null = null;
  let input!: HTMLInputElement;
  createEffect(
    on(
      () => p.value,
      (echo) => {
        if (echo === unanswered) unanswered = null;
        if (!focused() && unanswered === null) setText(echo);
      },
      { defer: true },
    ),
  );
  const change = (next: string) => {
    setText(next);
    // Back to the text last echoed, the native side may see no change and echo nothing.
    unanswered = next === untrack(() => p.value) ? null : next;
    p.onInput(next);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    if (input.value !== "") {
      e.preventDefault();
      input.value = "";
      change("");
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
        value={text()}
        placeholder={p.placeholder}
        aria-label={p.placeholder}
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
        onInput={(e) => change(e.currentTarget.value)}
        onKeyDown={onKeyDown}
      />
      <Show when={text() !== ""} fallback={<Keycaps keys={["Ctrl", "K"]} />}>
        <button
          type="button"
          class="clear-btn"
          aria-label={p.clearLabel}
          title={p.clearLabel}
          onClick={() => {
            input.value = "";
            change("");
            input.focus();
          }}
        >
          <ClearIcon size={13} />
        </button>
      </Show>
    </div>
  );
}
