import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  collectVariableNames,
  findPlaceholders,
  findResourcePlaceholders,
  findVariablePlaceholders,
  PLACEHOLDER_REGEX,
  splitSegments,
} from './placeholders';

interface Case {
  text: string;
  note: string;
  resources: string[];
  variables: string[];
  placeholders: { kind: string; group: string; name: string; index: number }[];
}
// The table that the core's tests read too; tests run from ui/.
const table: { cases: Case[] } = JSON.parse(
  readFileSync('../tests/cases/placeholders.json', 'utf8'),
);

describe('placeholder matches', () => {
  it.each(table.cases)('$note', ({ text, resources, variables, placeholders }) => {
    expect(findResourcePlaceholders(text).map((m) => m.group)).toEqual(resources);
    expect(findVariablePlaceholders(text).map((m) => m.group)).toEqual(variables);
    const found = findPlaceholders(text);
    expect(
      found.map(({ kind, group, name, start }) => ({ kind, group, name, index: start })),
    ).toEqual(placeholders);
    // The one-pass scanner agrees with the pattern it stands for.
    expect(found.map((m) => text.slice(m.start, m.end))).toEqual(
      [...text.matchAll(PLACEHOLDER_REGEX)].map((m) => m[0]),
    );
  });

  it('scans a hostile text in linear time', () => {
    const text = '{{'.repeat(100_000) + '}x' + '[['.repeat(100_000) + 'x]]';
    const started = performance.now();
    const found = findPlaceholders(text);
    expect(performance.now() - started).toBeLessThan(500);
    expect(found).toHaveLength(1);
    expect(found[0].start).toBe(200_002);
  });
});

describe('splitSegments', () => {
  it('cuts text, resource and variable pieces in order', () => {
    const types: Record<string, 'block'> = { intro: 'block' };
    expect(splitSegments('Hello {{ intro }} [[name]]! {{gone}}', (n) => types[n] ?? null)).toEqual([
      { type: 'text', value: 'Hello ' },
      { type: 'resource', name: 'intro', chipType: 'block' },
      { type: 'text', value: ' ' },
      { type: 'variable', name: 'name' },
      { type: 'text', value: '! ' },
      { type: 'resource', name: 'gone', chipType: 'unknown' },
    ]);
    expect(splitSegments('', () => null)).toEqual([]);
  });
});

describe('collectVariableNames', () => {
  const blocks: Record<string, string> = {
    a: '[[fromA]] {{b}}',
    b: '[[fromB]] {{c}}',
    c: '[[fromC]] {{d}}',
    d: '[[fromD]] {{e}}',
    e: '[[tooDeep]]',
    self: '[[own]] {{self}}',
  };
  const content = (name: string) => blocks[name] ?? null;

  it.each([
    {
      note: 'direct names first, each once',
      texts: ['[[x]] {{nothing}} [[y]] [[x]]'],
      expected: ['x', 'y'],
    },
    {
      note: 'through blocks down to level 3',
      texts: ['{{a}}'],
      expected: ['fromA', 'fromB', 'fromC', 'fromD'],
    },
    { note: 'a block naming itself is read once', texts: ['{{self}}'], expected: ['own'] },
    { note: 'names that are no block add nothing', texts: ['{{format}} [[v]]'], expected: ['v'] },
    {
      note: 'a walk starts at each placeholder',
      texts: ['{{d}}', '{{b}}'],
      expected: ['fromD', 'tooDeep', 'fromB', 'fromC'],
    },
  ])('$note', ({ texts, expected }) => {
    expect(collectVariableNames(texts, content)).toEqual(expected);
  });
});

describe('collectVariableNames over repeated placeholders', () => {
  // Blocks b1 to b4, each naming the next 300 times: every walk that reads a block's text again
  // costs its 300 placeholders, and a message that repeats {{b1}} walks from it once.
  const chain: Record<string, string> = {
    b1: '[[one]] {{b2}}'.repeat(300),
    b2: '{{b3}} [[two]]'.repeat(300),
    b3: '{{b4}}{{gone}}'.repeat(300),
    b4: '[[four]] {{b1}}',
  };

  it('searches each block once and lists the same names in the same order', () => {
    let reads = 0;
    const content = (name: string) => {
      reads++;
      return Object.hasOwn(chain, name) ? chain[name] : null;
    };
    const texts = ['{{b1}} '.repeat(1000) + '[[direct]]', '{{b3}} {{b2}}'.repeat(500)];
    expect(collectVariableNames(texts, content)).toEqual(['direct', 'one', 'two', 'four']);
    expect(reads).toBeLessThan(20);
  });
});

describe('collectVariableNames against the table the core shares', () => {
  interface WalkCase {
    note: string;
    blocks: Record<string, string>;
    messages: string[];
    expected: string[];
  }
  const walks: { cases: WalkCase[] } = JSON.parse(
    readFileSync('../tests/cases/variable_walk.json', 'utf8'),
  );

  it.each(walks.cases)('$note', ({ blocks, messages, expected }) => {
    const content = (name: string) => (Object.hasOwn(blocks, name) ? blocks[name] : null);
    expect(collectVariableNames(messages, content)).toEqual(expected);
  });
});
