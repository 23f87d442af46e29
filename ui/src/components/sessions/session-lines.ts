/**
 * The lines of the session list, a day label above each day's rows, at heights fixed so that the
 * list can be drawn in part.
 */
import { offsetsOf } from '../shared/virtual-range';
import type { DayGroup } from './session-days';

/** One line of the drawn list: a day label or a session row. */
export type ListLine<T> =
  { kind: 'label'; label: string; first: boolean } | { kind: 'row'; session: T };

/** Heights in pixels of the list's lines at a 16 px root font size (they are set in rem). */
export const LINE_HEIGHT = { label: 20, laterLabel: 32, row: 28 } as const;

export function listLines<T>(groups: readonly DayGroup<T>[]): ListLine<T>[] {
  const lines: ListLine<T>[] = [];
  groups.forEach((group, g) => {
    lines.push({ kind: 'label', label: group.label, first: g === 0 });
    for (const session of group.sessions) lines.push({ kind: 'row', session });
  });
  return lines;
}

export const lineHeight = (line: ListLine<unknown>) =>
  line.kind === 'row' ? LINE_HEIGHT.row : line.first ? LINE_HEIGHT.label : LINE_HEIGHT.laterLabel;

/** The top of each line and, last, the height of them all. */
export const lineOffsets = (lines: readonly ListLine<unknown>[]) =>
  Array.from(offsetsOf(lines, lineHeight));

/** A line's identity across readings of the list. */
export const lineKey = (line: ListLine<{ id: string }>) =>
  line.kind === 'row' ? line.session.id : `day ${line.label}`;
