import { describe, expect, it } from 'vitest';
import { layoutJson, memberJson } from './json-text';

describe('layoutJson', () => {
  // Where parsing changes nothing, the layout is exactly JSON.stringify's.
  it.each([
    '{}',
    '[]',
    '{"a": {}, "b": [], "c": [1, [2, {}], {"d": null}]}',
    '  {"s": "a \\" b , : { } [ ]", "t": true, "f": false, "n": -1.5}  ',
    '"text"',
    '[{"x": [[]]}]',
  ])('lays out %s as the parsed value would be', (text) => {
    const value: unknown = JSON.parse(text);
    expect(layoutJson(text)).toBe(JSON.stringify(value));
    expect(layoutJson(text, 2)).toBe(JSON.stringify(value, null, 2));
  });

  it('keeps keys in their written order and numbers with all their digits', () => {
    const text = '{ "b": 1, "10": 2, "a": 12345678901234567890, "1": 1.50 }';
    expect(layoutJson(text)).toBe('{"b":1,"10":2,"a":12345678901234567890,"1":1.50}');
  });
});

describe('memberJson', () => {
  it('finds a member by its path, the last of a repeated key as a parsed object keeps it', () => {
    const text = '{"function": {"parameters": {"z": 1, "a": [ 2 ]}}, "k": 1, "k": {"v": 2}}';
    expect(memberJson(text, ['function', 'parameters'])).toBe('{"z":1,"a":[2]}');
    expect(memberJson(text, ['k'])).toBe('{"v":2}');
    expect(memberJson(text, ['k'], 2)).toBe('{\n  "v": 2\n}');
    expect(memberJson(text, ['missing'])).toBeNull();
    expect(memberJson('[1]', ['a'])).toBeNull();
  });
});
