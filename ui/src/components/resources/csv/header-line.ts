import { parseCsvRecord } from '../../../lib/csv-record';

/** A table's card line: its headers joined by ", ", cut to 57 characters and "..." past 60. */
export function headerLine(headerRecord: string): string {
  const text = parseCsvRecord(headerRecord).join(', ');
  return text.length > 60 ? `${text.slice(0, 57)}...` : text;
}
