/**
 * The choice a composition makes of a RAG space's chunks or a CSV table's rows. An empty
 * selection means every item; the last chosen item can never be taken away, so a selection is
 * never emptied by unchecking.
 */

/** The selection after the item's check box changed. */
export function toggleSelection(
  selection: readonly string[],
  itemIds: readonly string[],
  id: string,
): string[] {
  const at = selection.indexOf(id);
  if (at !== -1) {
    if (selection.length === 1) return [...selection];
    return selection.filter((chosen) => chosen !== id);
  }
  // From "all", unchecking one item chooses every other, in the list's order.
  if (selection.length === 0) return itemIds.filter((other) => other !== id);
  return [...selection, id];
}

/** The header line of the list: how many items the composition takes. */
export function selectionSummary(selected: number, count: number, noun: 'chunks' | 'rows') {
  return selected === 0
    ? `All ${count} ${noun} included`
    : `${selected} of ${count} ${noun} selected`;
}

/** The first 80 characters of a chunk, with "..." when there is more. */
export function chunkPreview(content: string): string {
  return content.length > 80 ? `${content.slice(0, 80)}...` : content;
}

/** A row's joined cells; past 80 characters, the first 77 and "...". */
export function rowPreview(joined: string): string {
  return joined.length > 80 ? `${joined.slice(0, 77)}...` : joined;
}

/** The rows of a fixed-height list that a viewport shows, with some rows to spare each side. */
export function visibleRange(
  scrollTop: number,
  viewportHeight: number,
  rowHeight: number,
  count: number,
  overscan = 6,
): { start: number; end: number } {
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const shown = Math.ceil(viewportHeight / rowHeight) + 1;
  return {
    start: Math.max(0, first - overscan),
    end: Math.min(count, first + shown + overscan),
  };
}
