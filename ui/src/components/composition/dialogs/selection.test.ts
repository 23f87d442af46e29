import { describe, expect, it } from 'vitest';
import {
  chunkPreview,
  rowPreview,
  selectionSummary,
  toggleSelection,
  visibleRange,
} from './selection';

const five = ['a', 'b', 'c', 'd', 'e'];

describe('toggleSelection', () => {
  it.each([
    {
      note: 'unchecking one of all chooses the others in list order',
      selection: [],
      id: 'c',
      expected: ['a', 'b', 'd', 'e'],
    },
    {
      note: 'unchecking a chosen item removes it',
      selection: ['e', 'a'],
      id: 'e',
      expected: ['a'],
    },
    { note: 'the last chosen item stays', selection: ['b'], id: 'b', expected: ['b'] },
    { note: 'checking appends in click order', selection: ['d'], id: 'a', expected: ['d', 'a'] },
  ])('$note', ({ selection, id, expected }) => {
    expect(toggleSelection(selection, five, id)).toEqual(expected);
  });

  it('keeps "all" for a list of a single item', () => {
    expect(toggleSelection([], ['only'], 'only')).toEqual([]);
  });
});

describe('the texts of the list', () => {
  it('counts all or the chosen ones', () => {
    expect(selectionSummary(0, 5, 'chunks')).toBe('All 5 chunks included');
    expect(selectionSummary(4, 5, 'chunks')).toBe('4 of 5 chunks selected');
    expect(selectionSummary(1, 2, 'rows')).toBe('1 of 2 rows selected');
  });

  it('cuts previews at their limits', () => {
    expect(chunkPreview('x'.repeat(80))).toBe('x'.repeat(80));
    expect(chunkPreview('x'.repeat(81))).toBe('x'.repeat(80) + '...');
    expect(rowPreview('y'.repeat(80))).toBe('y'.repeat(80));
    expect(rowPreview('y'.repeat(81))).toBe('y'.repeat(77) + '...');
  });
});

describe('visibleRange', () => {
  it('covers the viewport with spare rows and stays inside the list', () => {
    expect(visibleRange(0, 192, 40, 10_000)).toEqual({ start: 0, end: 12 });
    expect(visibleRange(4000, 192, 40, 10_000)).toEqual({ start: 94, end: 112 });
    expect(visibleRange(400_000, 192, 40, 10_000)).toEqual({ start: 9994, end: 10_000 });
    expect(visibleRange(-50, 192, 40, 3)).toEqual({ start: 0, end: 3 });
  });
});
