import { describe, expect, it } from 'vitest';
import { estimateTokens, formatTokens } from './tokens';

describe('estimateTokens', () => {
  it.each([
    ['', 0],
    ['a', 1],
    ['abcd', 1],
    ['abcde', 2],
    ['😀😀', 1], // two code units each
    ['😀😀a', 2],
  ])('%j gives %i', (text, count) => expect(estimateTokens(text)).toBe(count));
});

describe('formatTokens', () => {
  it('groups digits and stays plural', () => {
    expect(formatTokens(0)).toBe('~0 tokens');
    expect(formatTokens(1)).toBe('~1 tokens');
    expect(formatTokens(1234)).toBe(`~${(1234).toLocaleString()} tokens`);
  });
});
