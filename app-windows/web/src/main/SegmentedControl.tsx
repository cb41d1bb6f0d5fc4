import { For } from "solid-js";

export function SegmentedControl<T extends string>(p: {
  items: T[];
  value: T;
  title: (item: T) => string;
  onChange: (item: T) => void;
  small?: boolean;
}) {
  return (
    <div class="segmented" classList={{ small: !!p.small }} role="tablist">
      <For each={p.items}>
        {(item) => (
          <button
            type="button"
            role="tab"
            class="segment"
            classList={{ selected: item === p.value }}
            aria-selected={item === p.value}
            onClick={() => p.onChange(item)}
          >
            {p.title(item)}
          </button>
        )}
      </For>
    </div>
  );
}
