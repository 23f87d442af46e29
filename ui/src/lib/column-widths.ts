/**
 * Widths of the side columns, in whole pixels, as fractions of the window's inner width W. The
 * middle column takes the rest and keeps at least MIDDLE_MIN of W; that bound is applied last, so
 * after the window has become much narrower it may leave a side column below its own minimum, down
 * to nothing (never a negative width, which would only make the next drag start from far away).
 */
// In percent of W, so that rounding works on exact values (0.35 * 1410 is 493.49999... in floats).
export const LEFT_MIN = 10;
export const LEFT_MAX = 35;
export const RIGHT_MIN = 15;
export const RIGHT_MAX = 40;
export const MIDDLE_MIN = 20;
export const LEFT_INITIAL = 20;
export const RIGHT_INITIAL = 27;

export interface ColumnWidths {
  left: number;
  right: number;
}

/** percent % of w, rounded to the nearest whole number, halves upward. */
const percentOf = (percent: number, w: number) => Math.floor((percent * w + 50) / 100);

export function initialWidths(windowWidth: number): ColumnWidths {
  return {
    left: percentOf(LEFT_INITIAL, windowWidth),
    right: percentOf(RIGHT_INITIAL, windowWidth),
  };
}

/** The left column after its handle moved by dx (positive to the right). */
export function resizeLeft(windowWidth: number, widths: ColumnWidths, dx: number): number {
  const w = windowWidth;
  const left = Math.min(
    Math.max(percentOf(LEFT_MIN, w), widths.left + dx),
    percentOf(LEFT_MAX, w),
    w - widths.right - percentOf(MIDDLE_MIN, w),
  );
  return Math.max(0, left);
}

/** The right column after its handle moved by dx; moving right narrows it. */
export function resizeRight(windowWidth: number, widths: ColumnWidths, dx: number): number {
  const w = windowWidth;
  const right = Math.min(
    Math.max(percentOf(RIGHT_MIN, w), widths.right - dx),
    percentOf(RIGHT_MAX, w),
    w - widths.left - percentOf(MIDDLE_MIN, w),
  );
  return Math.max(0, right);
}
