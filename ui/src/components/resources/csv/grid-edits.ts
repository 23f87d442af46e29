/**
 * The CSV grid's edits as pure steps over its lists, each giving new lists and leaving the old
 * ones as they were. Every row carries the id it was loaded with (null for a row added in the
 * editor), so a save can keep each row's id, and the compositions' choice of it, wherever the
 * row moved.
 */

export interface GridState {
  headers: string[];
  rows: string[][];
  /** One per row: its stored id, or null for a new row. */
  rowIds: (string | null)[];
}

export const HEADER_REFUSAL = 'At least one header is required';

/**
 * The name for a new column: `column-${count + 1}`, or the next number up that no header holds
 * yet (two equal headers would lose a column where rows become JSON objects).
 */
export function nextColumnName(headers: readonly string[]): string {
  const taken = new Set(headers.map((header) => header.trim()));
  let n = headers.length + 1;
  while (taken.has(`column-${n}`)) n += 1;
  return `column-${n}`;
}

/** The refusal of a header row that is all empty after trimming, else null. */
export function headerProblem(headers: readonly string[]): string | null {
  return headers.some((header) => header.trim() !== '') ? null : HEADER_REFUSAL;
}

function replaced<T>(list: readonly T[], index: number, value: T): T[] {
  const copy = list.slice();
  copy[index] = value;
  return copy;
}

function without<T>(list: readonly T[], index: number): T[] {
  return [...list.slice(0, index), ...list.slice(index + 1)];
}

export function setHeader(state: GridState, index: number, text: string): GridState {
  return { ...state, headers: replaced(state.headers, index, text) };
}

export function setCell(state: GridState, row: number, cell: number, text: string): GridState {
  return { ...state, rows: replaced(state.rows, row, replaced(state.rows[row], cell, text)) };
}

export function addRow(state: GridState): GridState {
  return {
    ...state,
    rows: [...state.rows, state.headers.map(() => '')],
    rowIds: [...state.rowIds, null],
  };
}

export function removeRow(state: GridState, row: number): GridState {
  return {
    ...state,
    rows: without(state.rows, row),
    rowIds: without(state.rowIds, row),
  };
}

export function addColumn(state: GridState): GridState {
  return {
    ...state,
    headers: [...state.headers, nextColumnName(state.headers)],
    rows: state.rows.map((cells) => [...cells, '']),
  };
}

export function removeColumn(state: GridState, index: number): GridState {
  if (state.headers.length <= 1) return state;
  return {
    ...state,
    headers: without(state.headers, index),
    rows: state.rows.map((cells) => without(cells, index)),
  };
}

/**
 * Where Tab (or Shift+Tab) in data cell (row, cell) sends the focus, in reading order with the
 * columns counted by the headers: another cell; "stay" when the target row lacks that cell (a
 * short row); "leave" when the target lies outside the table, so the focus moves on out of
 * the grid instead of being trapped in it.
 */
export type TabTarget = { row: number; cell: number } | 'stay' | 'leave';

export function tabTarget(
  columns: number,
  rows: readonly (readonly string[])[],
  row: number,
  cell: number,
  backwards: boolean,
): TabTarget {
  if (columns < 1) return 'leave';
  let target: { row: number; cell: number };
  if (backwards) {
    target = cell - 1 < 0 ? { row: row - 1, cell: columns - 1 } : { row, cell: cell - 1 };
  } else {
    target = cell + 1 >= columns ? { row: row + 1, cell: 0 } : { row, cell: cell + 1 };
  }
  if (target.row < 0 || target.row >= rows.length) return 'leave';
  if (target.cell >= rows[target.row].length) return 'stay';
  return target;
}

/**
 * Whether a key event is Tab. WebKitGTK reports Shift+Tab (the key ISO_Left_Tab) with the key
 * "Unidentified", so the physical key and the key code count too.
 */
export function isTabKey(event: Pick<KeyboardEvent, 'key' | 'code' | 'keyCode'>): boolean {
  return event.key === 'Tab' || event.code === 'Tab' || event.keyCode === 9;
}
