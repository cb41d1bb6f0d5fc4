// Whether a drag position (physical pixels, as the shell reports it) lies on an element: the
// position is scaled by the page's device pixel ratio and tested against the element's box, edges
// included. An element with no width takes nothing.
export function dropInside(element: Element, x: number, y: number): boolean {
  const box = element.getBoundingClientRect();
  if (box.width === 0) return false;
  const ratio = window.devicePixelRatio || 1;
  const px = x / ratio;
  const py = y / ratio;
  return px >= box.left && px <= box.right && py >= box.top && py <= box.bottom;
}
