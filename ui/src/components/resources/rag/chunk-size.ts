/**
 * The import dialog's chunk size: what the field's text and the stored setting give. A size is a
 * whole number of at least 1; anything else is refused rather than silently cutting every word
 * into a chunk of its own.
 */

export const DEFAULT_CHUNK_SIZE = 1000;
export const CHUNK_SIZE_REFUSAL = 'Chunk size must be a whole number of at least 1';

/** The field's text as a size, or null when it is not a whole number of at least 1. */
export function parseChunkSize(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\+?\d+$/.test(trimmed)) return null;
  const size = Number(trimmed);
  return Number.isSafeInteger(size) && size >= 1 ? size : null;
}

/**
 * The size the dialog starts with from the stored "chunk_size" setting: the decimal integer at
 * its start (leading white space and a sign allowed); none, 0 or less gives the default.
 */
export function initialChunkSize(stored: string | null): number {
  if (stored === null || stored === '') return DEFAULT_CHUNK_SIZE;
  const size = parseInt(stored, 10);
  return Number.isSafeInteger(size) && size >= 1 ? size : DEFAULT_CHUNK_SIZE;
}

/** "Preview: 1 chunk", "Preview: 3 chunks". */
export function previewLine(count: number): string {
  return `Preview: ${count} chunk${count > 1 ? 's' : ''}`;
}

/** A chunk's first 80 characters, followed by "..." when it is longer. */
export function chunkPreviewText(chunk: string): string {
  return chunk.length > 80 ? `${chunk.slice(0, 80)}...` : chunk;
}
