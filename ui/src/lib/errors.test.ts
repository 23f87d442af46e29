import { describe, expect, it } from 'vitest';
import { errorMessage, unhandledMessage } from './errors';

describe('errorMessage', () => {
  it.each([
    [new Error('boom'), 'boom'],
    [new Error(''), ''],
    ['plain text from the host', 'plain text from the host'],
    [42, '42'],
  ])('%o gives %j', (value, text) => expect(errorMessage(value)).toBe(text));
});

describe('unhandledMessage', () => {
  it.each([
    [new Error('boom'), 'boom'],
    [{ message: '' }, ''],
    [{ message: 7 }, '7'],
    [{ message: null }, '[object Object]'],
    ['refused', 'refused'],
    [null, 'Unknown error'],
    [undefined, 'Unknown error'],
  ])('%o gives %j', (value, text) => expect(unhandledMessage(value)).toBe(text));
});
