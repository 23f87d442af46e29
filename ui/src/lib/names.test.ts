import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { normalizeName, trimHyphens } from './names';

// The table that the core's tests read too; tests run from ui/.
const table: { input: string; expected: string; note: string }[] = JSON.parse(
  readFileSync('../tests/cases/normalize_name.json', 'utf8'),
);

describe('normalizeName', () => {
  it('has cases to check', () => expect(table.length).toBeGreaterThan(10));

  it.each(table)('$note: $input', ({ input, expected }) => {
    expect(normalizeName(input)).toBe(expected);
  });
});

describe('trimHyphens', () => {
  it.each([
    ['-a-b-', 'a-b'],
    ['---', ''],
    ['a', 'a'],
    ['_a_', '_a_'],
  ])('%s gives %s', (input, expected) => expect(trimHyphens(input)).toBe(expected));
});
