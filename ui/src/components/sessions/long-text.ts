/**
 * A long text cut into pieces that the page lays out one at a time, so that an answer of many
 * megabytes shows and scrolls as quickly as a short one. Joined, the pieces are the text.
 */

/** The most characters of one piece; a text this long or shorter stays whole. */
export const PIECE_CHARS = 8192;

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

/**
 * Where a piece that starts at `start` ends: just after its last line break, else after its
 * last blank, when either lies in its second half (where the text breaks a line anyway);
 * otherwise after `size` characters, but never between the halves of a surrogate pair.
 */
function pieceEnd(text: string, start: number, size: number): number {
  const end = start + size;
  const half = start + (size >> 1);
  let blank = -1;
  for (let i = end - 1; i >= half; i--) {
    const code = text.charCodeAt(i);
    if (code === 10) return i + 1;
    if (blank < 0 && (code === 32 || code === 9)) blank = i + 1;
  }
  if (blank > 0) return blank;
  return isHighSurrogate(text.charCodeAt(end - 1)) ? end - 1 : end;
}

/** The text in pieces of at most `size` characters, in order. */
export function textPieces(text: string, size = PIECE_CHARS): string[] {
  if (text.length <= size) return [text];
  const pieces: string[] = [];
  let start = 0;
  while (text.length - start > size) {
    const end = pieceEnd(text, start, size);
    pieces.push(text.slice(start, end));
    start = end;
  }
  pieces.push(text.slice(start));
  return pieces;
}

/**
 * How many lines a piece takes when each line holds `perLine` characters: a line break ends a
 * line, a longer line wraps. An estimate (the page wraps at blanks), for the height of a piece
 * that has not been laid out yet.
 */
export function estimatedLines(piece: string, perLine: number): number {
  const width = Math.max(1, perLine);
  let lines = 0;
  let start = 0;
  for (;;) {
    const newline = piece.indexOf('\n', start);
    const end = newline < 0 ? piece.length : newline;
    lines += Math.max(1, Math.ceil((end - start) / width));
    if (newline < 0 || newline === piece.length - 1) return lines;
    start = newline + 1;
  }
}

/**
 * textPieces for a text that comes in parts and grows by more parts (a long answer as it is read):
 * the pieces made so far are kept, the same strings, and only the last one is cut again with the
 * parts that follow, so that each part costs the part and not the whole text again.
 */
export class GrowingPieces {
  #parts: readonly string[] = [];
  #pieces: string[] = [''];

  constructor(readonly size = PIECE_CHARS) {}

  of(parts: readonly string[]): string[] {
    const grows =
      parts.length >= this.#parts.length && this.#parts.every((part, i) => parts[i] === part);
    if (grows && parts.length === this.#parts.length) return this.#pieces;
    const added = parts.slice(grows ? this.#parts.length : 0).join('');
    const kept = grows ? this.#pieces.slice(0, -1) : [];
    const tail = (grows ? this.#pieces[this.#pieces.length - 1] : '') + added;
    this.#pieces = [...kept, ...textPieces(tail, this.size)];
    this.#parts = parts;
    return this.#pieces;
  }
}
