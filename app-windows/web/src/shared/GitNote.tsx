// The Git advice of a mirrored folder, with its dev-container choice behind a disclosure.
import { createSignal, Show } from "solid-js";
import { command } from "../ipc";
import { Button } from "../widgets/buttons";
import type { GitNoteVM } from "../view_models/common";

export function GitNote(p: { git: GitNoteVM | null | undefined }) {
  const [open, setOpen] = createSignal(false);
  return (
    <Show when={p.git}>
      {(git) => (
        <div class="git-note">
          <div class="t-card-label git-note-title">{git().title}</div>
          <div class="t-card-detail git-note-text">{git().text}</div>
          <Show when={git().devcontainer}>
            {(hint) => (
              <>
                <button type="button" class="git-note-toggle" aria-expanded={open()} onClick={() => setOpen(!open())}>
                  {open() ? "▾" : "▸"} {hint().title}
                </button>
                <Show when={open()}>
                  <div class="git-choice">
                    <div class="t-card-detail">{hint().text}</div>
                    <div class="git-option">
                      <div class="t-card-label git-option-title">{hint().volumeTitle}</div>
                      <div class="t-card-detail">{hint().volumeText}</div>
                    </div>
                    <div class="git-option">
                      <div class="t-card-label git-option-title">{hint().directTitle}</div>
                      <div class="t-card-detail">{hint().directText}</div>
                      <div class="git-snippet">
                        <pre class="git-snippet-text t-mono selectable">{hint().snippet}</pre>
                        <Button
                          label={hint().copy}
                          class="btn-small"
                          onClick={() => void command("shares_devcontainer_copy", { kind: hint().kind }).catch(() => {})}
                        />
                      </div>
                    </div>
                  </div>
                </Show>
              </>
            )}
          </Show>
        </div>
      )}
    </Show>
  );
}
