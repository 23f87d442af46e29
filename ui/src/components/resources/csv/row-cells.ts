import { parseCsvRecord } from '../../../lib/csv-record';

/**
 * A row's record text as its cells. A text without a double quote has no quoted field, so a
 * plain split gives the same cells as the full reader, many times faster over 100,000 rows.
 */
export function rowCells(text: string): string[] {
  if (text.includes('"')) return parseCsvRecord(text);
  return text === '' ? [] : text.split(',');
}
