// The two draggable pane widths of the main window and their limits.

export const SIDEBAR = { initial: 230, min: 200, max: 280 } as const;
export const DETAIL = { initial: 440, min: 380, max: 560 } as const;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// The sidebar grows as the pointer moves right; the detail pane sits on the right edge and grows
// as the pointer moves left.
export const draggedSidebarWidth = (start: number, dx: number) => clamp(start + dx, SIDEBAR.min, SIDEBAR.max);
export const draggedDetailWidth = (start: number, dx: number) => clamp(start - dx, DETAIL.min, DETAIL.max);
