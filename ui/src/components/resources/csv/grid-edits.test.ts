import { describe, expect, it } from 'vitest';
import {
  addColumn,
  addRow,
  headerProblem,
  isTabKey,
  nextColumnName,
  removeColumn,
  removeRow,
  setCell,
  tabTarget,
  type GridState,
} from './grid-edits';

const grid = (): GridState => ({
  headers: ['a', 'b'],
  rows: [
    ['1', '2'],
    ['3', '4'],
  ],
  rowIds: ['r1', 'r2'],
});

describe('nextColumnName', () => {
  it.each([
    [['column-1', 'column-2'], 'column-3'],
    [['column-2'], 'column-3'],
    [['column-2', 'column-3'], 'column-4'],
    [['x', 'column-3', ' column-4 '], 'column-5'],
    [[], 'column-1'],
  ])('after %j adds %s', (headers, name) => {
    expect(nextColumnName(headers)).toBe(name);
  });
});

describe('headerProblem', () => {
  it.each([
    [['', '  '], 'At least one header is required'],
    [[], 'At least one header is required'],
    [['', ' x '], null],
  ])('%j gives %j', (headers, problem) => {
    expect(headerProblem(headers)).toBe(problem);
  });
});

describe('grid edits', () => {
  it('changes copies and keeps the old lists', () => {
    const before = grid();
    const after = setCell(before, 1, 0, 'x');
    expect(after.rows).toEqual([
      ['1', '2'],
      ['x', '4'],
    ]);
    expect(before.rows[1]).toEqual(['3', '4']);
    expect(after.rows[0]).toBe(before.rows[0]);
  });

  it('keeps row ids through removals and gives new rows none', () => {
    let state = addRow(grid());
    expect(state.rows[2]).toEqual(['', '']);
    state = removeRow(state, 0);
    expect(state.rowIds).toEqual(['r2', null]);
    expect(state.rows).toEqual([
      ['3', '4'],
      ['', ''],
    ]);
  });

  it('adds and removes a column in every row, never the last one', () => {
    let state = removeColumn(grid(), 0);
    expect(state.headers).toEqual(['b']);
    state = addColumn({ ...state, headers: ['column-2'] });
    expect(state.headers).toEqual(['column-2', 'column-3']);
    expect(state.rows).toEqual([
      ['2', ''],
      ['4', ''],
    ]);
    const one = { headers: ['only'], rows: [['x']], rowIds: [null] };
    expect(removeColumn(one, 0)).toBe(one);
  });
});

describe('tabTarget', () => {
  const rows = [['a', 'b', 'c'], ['d', 'e', 'f'], ['g']];
  it.each([
    ['Tab within a row', 0, 0, false, { row: 0, cell: 1 }],
    ['Tab from the last column', 0, 2, false, { row: 1, cell: 0 }],
    ['Shift+Tab from column 0', 1, 0, true, { row: 0, cell: 2 }],
    ['Tab into a short row', 1, 2, false, { row: 2, cell: 0 }],
    ['Tab to a cell a short row lacks', 2, 0, false, 'stay'],
    ['Shift+Tab from the first cell', 0, 0, true, 'leave'],
    ['Tab from the last row', 2, 2, false, 'leave'],
  ] as const)('%s', (_, row, cell, backwards, target) => {
    expect(tabTarget(3, rows, row, cell, backwards)).toEqual(target);
  });
});

describe('isTabKey', () => {
  it.each([
    [{ key: 'Tab', code: 'Tab', keyCode: 9 }, true],
    // Shift+Tab as WebKitGTK reports it.
    [{ key: 'Unidentified', code: 'Tab', keyCode: 9 }, true],
    [{ key: 'a', code: 'KeyA', keyCode: 65 }, false],
  ])('%j is Tab: %j', (event, tab) => {
    expect(isTabKey(event)).toBe(tab);
  });
});
