/**
 * The arithmetic of a list drawn in part: where each item starts and which items a view needs.
 */

/** The top of each item and, last, the height of them all. */
export function offsetsOf<T>(
  items: readonly T[],
  height: (item: T, index: number) => number,
): Float64Array {
  const offsets = new Float64Array(items.length + 1);
  for (let i = 0; i < items.length; i++) offsets[i + 1] = offsets[i] + height(items[i], i);
  return offsets;
}

/**
 * The items to draw for a view of `height` pixels whose top lies `top` pixels below the list's
 * top, with `spare` items more on either side: [start, end).
 */
export function visibleRange(
  offsets: ArrayLike<number>,
  top: number,
  height: number,
  spare = 10,
): [number, number] {
  const count = offsets.length - 1;
  // The first item whose bottom lies below the view's top.
  let low = 0;
  let high = count;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (offsets[mid + 1] <= top) low = mid + 1;
    else high = mid;
  }
  let end = low;
  while (end < count && offsets[end] < top + height) end++;
  return [Math.max(0, low - spare), Math.min(count, end + spare)];
}
