// Which items of a fixed-height list exist as elements: those that meet the visible part of the
// scroller, plus an overscan on each side so a quick scroll does not show blank space.

export const OVERSCAN = 8;

export interface VisibleWindow {
  start: number;
  end: number; // exclusive
}

export function visibleWindow(
  offsets: number[],
  heights: number[],
  scrollTop: number,
  viewHeight: number,
  overscan = OVERSCAN,
): VisibleWindow {
  const n = offsets.length;
  let s = 0;
  // The first item that ends at or below the top edge; a binary search keeps a scroll cheap in long lists.
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid] + heights[mid] < scrollTop) lo = mid + 1;
    else hi = mid;
  }
  s = lo;
  let e = s;
  const bottom = scrollTop + viewHeight;
  while (e < n && offsets[e] < bottom) e++;
  return { start: Math.max(0, s - overscan), end: Math.min(n, e + overscan) };
}
