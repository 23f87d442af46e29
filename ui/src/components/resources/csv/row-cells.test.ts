import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { parseCsvRecord } from '../../../lib/csv-record';
import { rowCells } from './row-cells';

const table = JSON.parse(readFileSync('../tests/cases/csv_record.json', 'utf8')) as {
  written: { text: string }[];
  read: { text: string }[];
};

describe('rowCells', () => {
  it.each([...table.written, ...table.read, { text: ',' }, { text: 'a,,b,' }, { text: ' a , b ' }])(
    'reads $text as the record reader does',
    ({ text }) => {
      expect(rowCells(text)).toEqual(parseCsvRecord(text));
    },
  );
});
