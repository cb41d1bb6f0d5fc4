// An on/off switch: a click asks for the opposite state; what it shows is whatever its owner holds.
import "./toggle.css";

export function Toggle(p: { on: boolean; label: string; disabled?: boolean; onChange: (on: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      class="toggle"
      classList={{ on: p.on }}
      aria-checked={p.on}
      aria-label={p.label}
      disabled={p.disabled}
      onClick={() => p.onChange(!p.on)}
    >
      <span class="toggle-knob" />
    </button>
  );
}
