import { describe, expect, it } from 'vitest';
import { composition as compositionRow } from '../../lib/testing/rows';
import type { Model } from '../../lib/types';
import {
  changedSettings,
  initialSettings,
  matchModels,
  MAX_TOKENS_INVALID,
  modelName,
  parseMaxTokens,
} from './settings-logic';

const model = (id: string, name: string): Model => ({
  id,
  name,
  pricing: null,
  context_length: null,
});

describe('matchModels', () => {
  const models = [model('openai/gpt-4o', 'GPT-4o'), model('meta/llama', 'Llama'), model('x/y', '')];

  it.each([
    ['', ['openai/gpt-4o', 'meta/llama', 'x/y']],
    ['   ', ['openai/gpt-4o', 'meta/llama', 'x/y']],
    ['gpt', ['openai/gpt-4o']],
    ['LLAMA', ['meta/llama']],
    ['x/', ['x/y']],
    // The search text is not trimmed once it has content.
    [' gpt', []],
    ['nothing', []],
  ])('%j matches %j', (search, ids) => {
    expect(matchModels(models, search).map((m) => m.id)).toEqual(ids);
  });

  it('names a model by its name, else its id', () => {
    expect(modelName(models, 'openai/gpt-4o')).toBe('GPT-4o');
    expect(modelName(models, 'x/y')).toBe('x/y');
    expect(modelName(models, 'not/listed')).toBe('not/listed');
    expect(modelName(models, '')).toBe('');
  });
});

describe('parseMaxTokens', () => {
  it.each([
    ['', null],
    ['  ', null],
    ['1024', 1024],
    ['+5', 5],
    ['12.7', 12],
    ['3.', 3],
  ])('%j is %j', (text, value) => {
    expect(parseMaxTokens(text)).toEqual({ ok: true, value });
  });

  it.each(['0', '0.5', '-5', '1e3', 'abc', '12abc', '99999999999999999999'])(
    '%j is refused',
    (text) => {
      expect(parseMaxTokens(text)).toEqual({ ok: false, error: MAX_TOKENS_INVALID });
    },
  );

  it('refuses a number field that holds text it could not read', () => {
    expect(parseMaxTokens('', true).ok).toBe(false);
  });
});

describe('changedSettings', () => {
  const composition = compositionRow('c', { model: 'a/b' });

  it('gives only the fields that differ', () => {
    const values = initialSettings(composition);
    expect(changedSettings(composition, values)).toEqual({});
    expect(changedSettings(composition, { ...values, temperature: 0.7 })).toEqual({
      temperature: 0.7,
    });
    expect(changedSettings(composition, { model: 'c/d', temperature: 1, max_tokens: 5 })).toEqual({
      model: 'c/d',
      max_tokens: 5,
    });
  });
});
