import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { NAME_EXTENSIONS, newNameProblem, normalizeName, trimHyphens } from './names';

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

// The same table as the core's refusals of a new resource's name.
const nameCases: {
  note: string;
  name: string;
  times?: number;
  end?: string;
  extension: string;
  problem: string | null;
}[] = JSON.parse(readFileSync('../tests/cases/new_resource_names.json', 'utf8'));

describe('newNameProblem', () => {
  it('has cases to check', () => expect(nameCases.length).toBeGreaterThan(40));

  it.each(nameCases)('$note', ({ name, times, end, extension, problem }) => {
    expect(newNameProblem(name.repeat(times ?? 1) + (end ?? ''), extension)).toBe(problem);
  });

  it('knows each kind of file name', () => {
    expect(newNameProblem('a'.repeat(250), NAME_EXTENSIONS.tool)).toBeNull();
    expect(newNameProblem('a'.repeat(251), NAME_EXTENSIONS.tool)).toMatch(/at most 250 /);
    expect(newNameProblem('a'.repeat(255), NAME_EXTENSIONS.rag)).toBeNull();
    expect(newNameProblem('a'.repeat(252), NAME_EXTENSIONS['rag-document'])).toBeNull();
  });
});

// What normalising keeps holds no character that a name may not: only its length can be refused.
describe('normalizeName and the name rules', () => {
  it.each(table)('$note: $input', ({ input }) => {
    const name = trimHyphens(normalizeName(input));
    if (name !== '') expect(newNameProblem(name, NAME_EXTENSIONS.block)).toBeNull();
  });
});
