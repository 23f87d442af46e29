import { describe, expect, it } from 'vitest';
import { visibleRange } from '../shared/virtual-range';
import { lineOffsets, listLines } from './session-lines';

describe('drawing the list in part', () => {
  const groups = [
    { label: 'Dec 15, 2026', sessions: Array.from({ length: 100 }, (_, i) => ({ id: `a${i}` })) },
    { label: 'Dec 14, 2026', sessions: Array.from({ length: 100 }, (_, i) => ({ id: `b${i}` })) },
  ];
  const lines = listLines(groups);
  const offsets = lineOffsets(lines);

  it('lays out labels and rows at fixed heights', () => {
    expect(lines).toHaveLength(202);
    expect(lines[0]).toEqual({ kind: 'label', label: 'Dec 15, 2026', first: true });
    expect(lines[101]).toEqual({ kind: 'label', label: 'Dec 14, 2026', first: false });
    // 20 for the first label, 32 for a later one, 28 per row.
    expect(offsets.slice(0, 3)).toEqual([0, 20, 48]);
    expect(offsets.at(-1)).toBe(20 + 32 + 200 * 28);
  });

  it.each([
    [0, 280, 0, 21], // the top: label and ten rows in view, ten spare below
    [20 + 28 * 50, 280, 41, 71], // the middle: rows 50 to 59 in view
    [offsets.at(-1)! - 280, 280, 182, 202], // the bottom
    [0, 0, 0, 10],
  ])('from %s px with %s px in view draws lines [%s, %s)', (top, height, start, end) => {
    expect(visibleRange(offsets, top, height)).toEqual([start, end]);
  });

  it('draws nothing of an empty list', () => {
    expect(visibleRange(lineOffsets([]), 0, 500)).toEqual([0, 0]);
  });
});
