/**
 * CSV record text: a table's header row and each of its data rows are stored as one record of
 * fields joined by ",", quoted only where needed, with no line end. A reader never detects the
 * delimiter: a single field holding ";", "|" or a tab stays one field. The core reads and writes
 * the same texts by the same rules (both are tested against tests/cases/csv_record.json).
 */

function needsQuotes(field: string): boolean {
  if (field === '') return false;
  if (field.startsWith(' ') || field.endsWith(' ')) return true;
  return /[,"\r\n\uFEFF]/.test(field);
}

function quoted(field: string): string {
  return needsQuotes(field) ? `"${field.replaceAll('"', '""')}"` : field;
}

/** One list of texts as its record text; the empty list gives the empty text. */
export function csvRecordToString(fields: readonly string[]): string {
  return fields.map(quoted).join(',');
}

/**
 * The fields of one record text; the empty text gives the empty list. Malformed quoting spoils
 * only its own field: a quote that never closes before a "," is read as plain text.
 */
export function parseCsvRecord(text: string): string[] {
  const fields: string[] = [];
  if (text === '') return fields;
  let pos = 0;
  // Past this offset no unclosed quoted field can close, so reading stays linear.
  let noCloseFrom = Infinity;

  function readQuoted(): { value: string; end: number } | null {
    let value = '';
    let i = pos + 1;
    for (;;) {
      const q = text.indexOf('"', i);
      const runStart = q !== -1 && text[q - 1] !== '"';
      if (q === -1 || (runStart && q >= noCloseFrom)) break;
      if (text[q + 1] === '"') {
        value += text.slice(i, q) + '"';
        i = q + 2;
        continue;
      }
      let j = q + 1;
      while (j < text.length && (text[j] === ' ' || text[j] === '\t')) j++;
      if (j === text.length || text[j] === ',') return { value: value + text.slice(i, q), end: j };
      value += text.slice(i, q + 1);
      i = q + 1;
    }
    noCloseFrom = Math.min(noCloseFrom, pos + 2);
    return null;
  }

  for (;;) {
    let end: number;
    const quotedField = text[pos] === '"' ? readQuoted() : null;
    if (quotedField) {
      fields.push(quotedField.value);
      end = quotedField.end;
    } else {
      end = text.indexOf(',', pos);
      if (end === -1) end = text.length;
      fields.push(text.slice(pos, end));
    }
    if (end >= text.length) return fields;
    pos = end + 1;
  }
}
