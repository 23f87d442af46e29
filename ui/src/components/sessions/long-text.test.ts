import { describe, expect, it } from 'vitest';
import { estimatedLines, GrowingPieces, PIECE_CHARS, textPieces } from './long-text';

describe('textPieces', () => {
  const line = (n: number, c = 'a') => c.repeat(n - 1) + '\n';

  it.each([
    ['an empty text', '', ['']],
    ['a text of one piece', 'a'.repeat(10), ['a'.repeat(10)]],
    ['a line break in the second half', line(8) + 'b'.repeat(4), [line(8), 'b'.repeat(4)]],
    [
      'the last line break of the second half',
      line(6) + line(3) + 'c'.repeat(3),
      [line(6) + line(3), 'ccc'],
    ],
    [
      'a blank when no line break',
      'a'.repeat(6) + ' ' + 'b'.repeat(6),
      ['a'.repeat(6) + ' ', 'b'.repeat(6)],
    ],
    ['a line break rather than a later blank', 'aaaaa\nb ccccc', ['aaaaa\n', 'b ccccc']],
    ['a hard cut without either', 'a'.repeat(25), ['a'.repeat(10), 'a'.repeat(10), 'a'.repeat(5)]],
    [
      'a line break only in the first half',
      line(3) + 'b'.repeat(12),
      [line(3) + 'b'.repeat(7), 'bbbbb'],
    ],
    ['never inside a surrogate pair', 'a'.repeat(9) + '😀' + 'b', ['a'.repeat(9), '😀b']],
  ])('cuts %s', (_, text, pieces) => {
    expect(textPieces(text, 10)).toEqual(pieces);
  });

  it('cuts a long answer into pieces that make it up again', () => {
    const words = 'lorem ipsum dolor sit amet, '.repeat(40) + '\n\n';
    const text = words.repeat(500) + '😀'.repeat(20000) + 'x'.repeat(50000);
    const pieces = textPieces(text);
    expect(pieces.join('')).toBe(text);
    expect(Math.max(...pieces.map((p) => p.length))).toBeLessThanOrEqual(PIECE_CHARS);
    expect(pieces.length).toBeLessThan((2 * text.length) / PIECE_CHARS);
    for (const piece of pieces) expect(piece.charCodeAt(0)).not.toBe(0xde00);
  });
});

describe('estimatedLines', () => {
  it.each([
    ['', 1],
    ['abc', 1],
    ['abc\n', 1],
    ['abc\n\n', 2],
    ['abc\ndef', 2],
    ['a'.repeat(25), 3],
    ['a'.repeat(20) + '\n' + 'b'.repeat(5), 3],
  ])('counts %j as %i lines of ten characters', (piece, lines) => {
    expect(estimatedLines(piece, 10)).toBe(lines);
  });
});

describe('GrowingPieces', () => {
  it('keeps the pieces of a text as parts come and cuts only its end again', () => {
    const text = 'lorem ipsum dolor\n'.repeat(100);
    const parts = [text.slice(0, 500), text.slice(500, 1300), text.slice(1300)];
    const growing = new GrowingPieces(64);
    const first = growing.of(parts.slice(0, 1));
    const second = growing.of(parts.slice(0, 2));
    expect(second.join('')).toBe(text.slice(0, 1300));
    for (let i = 0; i < first.length - 1; i++) expect(second[i]).toBe(first[i]);
    expect(growing.of(parts.slice(0, 2))).toBe(second);
    const all = growing.of(parts);
    expect(all.join('')).toBe(text);
    expect(Math.max(...all.map((p) => p.length))).toBeLessThanOrEqual(64);
    // Other parts altogether are cut afresh.
    expect(growing.of(['x'.repeat(100)])).toEqual(['x'.repeat(64), 'x'.repeat(36)]);
    expect(growing.of([''])).toEqual(['']);
  });
});
