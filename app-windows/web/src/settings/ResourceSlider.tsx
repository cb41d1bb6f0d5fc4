// One machine limit as a slider: its title and value, the range between the limits this machine
// allows (or why it cannot move), and the refusal that belongs to it.
import { Show } from "solid-js";
import { command } from "../ipc";
import type { ResourceSliderVM } from "../view_models/settings";

export function ResourceSlider(p: { slider: ResourceSliderVM; disabled: boolean }) {
  return (
    <div class="res-slider" data-key={p.slider.key}>
      <div class="res-slider-head">
        <span class="t-card-value">{p.slider.title}</span>
        <span class="t-card-detail res-slider-value">{p.slider.value_text}</span>
      </div>
      <Show when={p.slider.max !== null} fallback={<div class="t-card-detail res-unavailable">{p.slider.unavailable}</div>}>
        <div class="res-range">
          <span class="t-card-detail res-end">{p.slider.min}</span>
          <input
            type="range"
            step="1"
            min={p.slider.min}
            max={p.slider.max ?? p.slider.min}
            value={p.slider.value}
            aria-label={p.slider.title}
            aria-valuetext={p.slider.value_text}
            disabled={p.disabled}
            onInput={(e) =>
              void command("settings_resources_set", { key: p.slider.key, value: Number(e.currentTarget.value) }).catch(() => {})
            }
          />
          <span class="t-card-detail res-end">{p.slider.max}</span>
        </div>
      </Show>
      <Show when={p.slider.error}>
        {(error) => <div class="t-card-detail res-error" role="alert">{error()}</div>}
      </Show>
    </div>
  );
}
