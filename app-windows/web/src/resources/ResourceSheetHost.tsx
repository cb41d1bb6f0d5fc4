// Shows the page's open sheet. While its page exists it takes the native side's sheet requests
// (`resources:sheet`, from the header and row menus); when the page goes, any open sheet closes.
import { Match, onCleanup, Show, Switch } from "solid-js";
import { subscribe } from "../ipc";
import type { SheetRequest } from "../view_models/resources";
import { CreateSheet } from "./CreateSheet";
import { PruneSheet } from "./PruneSheet";
import { PullSheet } from "./PullSheet";
import { RemoveSheet } from "./RemoveSheet";
import { closeResourceSheet, openResourceSheet, openSheet } from "./sheet_slot";

export function ResourceSheetHost() {
  let gone = false;
  let unsubscribe: (() => void) | undefined;
  void subscribe<SheetRequest>("resources:sheet", openResourceSheet).then((off) => (gone ? off() : (unsubscribe = off)));
  onCleanup(() => {
    gone = true;
    unsubscribe?.();
    closeResourceSheet();
  });
  // Keyed on the request itself: every request makes its sheet afresh.
  return (
    <Show when={openSheet()} keyed>
      {(request) => (
        <Switch>
          <Match when={request.sheet === "pull"}>
            <PullSheet onClose={closeResourceSheet} />
          </Match>
          <Match when={request.sheet === "remove"}>
            <RemoveSheet page={request.page} target={request.target} onClose={closeResourceSheet} />
          </Match>
          <Match when={request.sheet === "prune"}>
            <PruneSheet kind={request.page} onClose={closeResourceSheet} />
          </Match>
          <Match when={request.sheet === "create"}>
            <CreateSheet page={request.page} onClose={closeResourceSheet} />
          </Match>
        </Switch>
      )}
    </Show>
  );
}
