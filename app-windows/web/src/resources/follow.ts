// How a resource page keeps its view: it subscribes to `resources:<page>` first, then asks for the
// snapshot, so that no change between the two is missed; every event replaces the view. A page
// destroyed before its subscription completed drops the subscription at once.
import { createSignal, onCleanup, type Accessor } from "solid-js";
import { command, subscribe } from "../ipc";

export const send = (name: string, args: Record<string, unknown> = {}) => void command(name, args).catch(() => {});

export function followResourceView<T>(page: string): Accessor<T | null> {
  const [view, setView] = createSignal<T | null>(null);
  let gone = false;
  let unsubscribe: (() => void) | undefined;
  void (async () => {
    const off = await subscribe<T>(`resources:${page}`, (payload) => setView(() => payload));
    if (gone) return off();
    unsubscribe = off;
    try {
      const snapshot = await command<T>("resources_snapshot", { page });
      if (!gone && view() === null) setView(() => snapshot);
    } catch {
      // A refused snapshot leaves the page waiting for its first event.
    }
  })();
  onCleanup(() => {
    gone = true;
    unsubscribe?.();
  });
  return view;
}

// Tells the native side which resource page is on screen, so that it keeps that one fresh.
export function showResourcePage(page: string) {
  send("resources_show", { page, shown: true });
  onCleanup(() => send("resources_show", { page, shown: false }));
}
