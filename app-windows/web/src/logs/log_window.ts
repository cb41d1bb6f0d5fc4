// The arithmetic of the logs table: which rows the page asks for, and how far the view moves when
// old lines are dropped above it.
export const LINE_HEIGHT = 16;
export const OVERSCAN = 20;

export interface LogWindow {
  follow: boolean;
  from: number;
  count: number;
}

export function logWindow(height: number, scrollTop: number, removed: number, follow: boolean): LogWindow {
  return {
    follow,
    from: Math.max(0, removed + Math.floor(scrollTop / LINE_HEIGHT) - OVERSCAN),
    count: Math.ceil(height / LINE_HEIGHT) + 2 * OVERSCAN,
  };
}

// Within half a line of the bottom counts as following.
export function atBottom(scrollTop: number, clientHeight: number, scrollHeight: number): boolean {
  return scrollTop + clientHeight >= scrollHeight - LINE_HEIGHT / 2;
}

export function selectionRange(anchor: number | null, head: number | null): { from: number; to: number } | null {
  if (anchor === null || head === null) return null;
  return { from: Math.min(anchor, head), to: Math.max(anchor, head) };
}
