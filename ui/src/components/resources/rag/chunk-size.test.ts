import { describe, expect, it } from 'vitest';
import { chunkPreviewText, initialChunkSize, parseChunkSize, previewLine } from './chunk-size';

describe('parseChunkSize', () => {
  it.each([
    ['500', 500],
    [' 42 ', 42],
    ['+7', 7],
    ['1', 1],
    ['0', null],
    ['-5', null],
    ['2.5', null],
    ['1e3', null],
    ['', null],
    ['abc', null],
    ['99999999999999999999', null],
  ])('%j gives %j', (text, size) => {
    expect(parseChunkSize(text)).toBe(size);
  });
});

describe('initialChunkSize', () => {
  it.each([
    [null, 1000],
    ['', 1000],
    ['500', 500],
    ['  300 chars', 300],
    ['+20', 20],
    ['abc', 1000],
    ['0', 1000],
    ['-40', 1000],
  ])('stored %j starts at %j', (stored, size) => {
    expect(initialChunkSize(stored)).toBe(size);
  });
});

describe('preview texts', () => {
  it('counts chunks in the singular and plural', () => {
    expect(previewLine(1)).toBe('Preview: 1 chunk');
    expect(previewLine(2)).toBe('Preview: 2 chunks');
  });
  it('shows a chunk of 80 characters whole and cuts a longer one', () => {
    expect(chunkPreviewText('x'.repeat(80))).toBe('x'.repeat(80));
    expect(chunkPreviewText('y'.repeat(81))).toBe(`${'y'.repeat(80)}...`);
  });
});
