import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { csvRecordToString, parseCsvRecord } from './csv-record';

interface Case {
  fields: string[];
  text: string;
}
const table = JSON.parse(readFileSync('../tests/cases/csv_record.json', 'utf8')) as {
  written: Case[];
  read: Case[];
};

describe('CSV record text', () => {
  it.each(table.written)('writes and reads back $fields', ({ fields, text }) => {
    expect(csvRecordToString(fields)).toBe(text);
    expect(parseCsvRecord(text)).toEqual(fields);
  });

  it.each(table.read)('reads $text', ({ text, fields }) => {
    expect(parseCsvRecord(text)).toEqual(fields);
  });

  it('reads a long run of unclosed quotes in linear time', () => {
    const text = '"x,'.repeat(100_000);
    const started = performance.now();
    expect(parseCsvRecord(text)).toHaveLength(100_001);
    expect(performance.now() - started).toBeLessThan(1000);
  });
});
