import { describe, expect, it } from 'vitest';
import { rowTokenText, totalsLine } from './token-texts';

const EN = 'en-US';

describe('token texts', () => {
  it.each([
    [1000, 234, '1,234 tok'],
    [5, null, '5 tok'],
    [0, 50, null], // completed with a prompt total of 0
    [null, null, null], // open session
  ])('a row with prompt %s and completion %s shows %s', (prompt, completion, text) => {
    expect(
      rowTokenText({ total_prompt_tokens: prompt, total_completion_tokens: completion }, EN),
    ).toBe(text);
  });

  it('gives the totals line of three items, or none before completion', () => {
    expect(totalsLine({ total_prompt_tokens: 1200, total_completion_tokens: 34 }, EN)).toEqual([
      'Prompt: 1,200',
      'Completion: 34',
      'Total: 1,234',
    ]);
    expect(totalsLine({ total_prompt_tokens: 0, total_completion_tokens: null }, EN)).toEqual([
      'Prompt: 0',
      'Completion: 0',
      'Total: 0',
    ]);
    expect(totalsLine({ total_prompt_tokens: null, total_completion_tokens: 3 }, EN)).toBeNull();
  });
});
