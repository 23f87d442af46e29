import { describe, expect, it } from 'vitest';
import type { ValidationIssue } from './types';
import { validateOpenAISchema, validateToolDefinition } from './validators';

type Case = [
  note: string,
  value: unknown,
  issues: [path: string, message: string, severity?: 'warning'][],
];

const e = (path: string, message: string): [string, string] => [path, message];
const w = (path: string, message: string): [string, string, 'warning'] => [
  path,
  message,
  'warning',
];

// Paths are written joined by "/" for reading; "" is the whole document.
const asRows = (issues: ValidationIssue[]) =>
  issues.map((i) =>
    i.severity === 'warning'
      ? [i.path.join('/'), i.message, 'warning']
      : [i.path.join('/'), i.message],
  );

const ADDITIONAL = 'Objects should have additionalProperties: false for structured outputs';
const invalidType = (t: string) =>
  `Invalid type "${t}" — expected one of: string, number, integer, boolean, null, array, object`;
const ROOT_TYPE = 'Root schema must have type: "object"';
const PARAMS_TYPE = 'Parameters schema must have type: "object"';

/** An object schema nested `levels` deep under "properties" of the root, ending in `leaf`. */
function nested(levels: number, leaf: object): object {
  let node: object = leaf;
  for (let i = 0; i < levels; i++) {
    node = { type: 'object', additionalProperties: false, properties: { p: node } };
  }
  return node;
}
const deepPath = (levels: number) => Array(levels).fill('properties/p').join('/');

const schemaCases: Case[] = [
  [
    'a complete object schema',
    {
      type: 'object',
      properties: { a: { type: 'string' } },
      required: ['a'],
      additionalProperties: false,
    },
    [],
  ],
  [
    'no additionalProperties',
    { type: 'object', properties: { a: { type: 'string' } }, required: ['a'] },
    [w('additionalProperties', ADDITIONAL)],
  ],
  [
    'additionalProperties true',
    { type: 'object', properties: {}, additionalProperties: true },
    [w('additionalProperties', ADDITIONAL)],
  ],
  ['no type at the root', { properties: {} }, [e('type', ROOT_TYPE)]],
  [
    'an unknown type at the root',
    { type: 'thing' },
    [e('type', ROOT_TYPE), e('type', invalidType('thing'))],
  ],
  [
    'a list of types',
    {
      type: 'object',
      additionalProperties: false,
      properties: { a: { type: ['string', 'null'] } },
    },
    [e('properties/a/type', invalidType('string,null'))],
  ],
  [
    'types that are not texts, written as JSON',
    {
      type: 'object',
      additionalProperties: false,
      properties: { n: { type: 1.5 }, b: { type: null }, o: { type: { x: 1 } } },
    },
    [
      e('properties/n/type', invalidType('1.5')),
      e('properties/b/type', invalidType('null')),
      e('properties/o/type', invalidType('{"x":1}')),
    ],
  ],
  [
    'a required entry missing from properties',
    {
      type: 'object',
      additionalProperties: false,
      properties: { a: { type: 'string' } },
      required: ['a', 'b'],
    },
    [w('required/1', '"b" is in required but not in properties')],
  ],
  [
    'required without properties reports nothing missing',
    { type: 'object', additionalProperties: false, required: ['a', 'b'] },
    [],
  ],
  [
    'a required entry that is not a text',
    { type: 'object', additionalProperties: false, properties: { a: {} }, required: [3, 'a'] },
    [e('required/0', 'Required entries must be strings')],
  ],
  [
    'required that is not a list',
    { type: 'object', additionalProperties: false, required: 'a' },
    [e('required', '"required" must be an array of strings')],
  ],
  [
    'properties that is not an object',
    { type: 'object', additionalProperties: false, properties: [], required: ['a'] },
    [e('properties', '"properties" must be an object')],
  ],
  [
    'a property that is not an object is skipped',
    { type: 'object', additionalProperties: false, properties: { a: 'string', b: true } },
    [],
  ],
  [
    'array items are examined',
    {
      type: 'object',
      additionalProperties: false,
      properties: { tags: { type: 'array', items: { type: 'object' } } },
    },
    [w('properties/tags/items/additionalProperties', ADDITIONAL)],
  ],
  [
    'items as a list of schemas are not examined',
    {
      type: 'object',
      additionalProperties: false,
      properties: { t: { type: 'array', items: [{ type: 'bad' }] } },
    },
    [],
  ],
  [
    'combinations, definitions and enumerations are not examined',
    {
      type: 'object',
      additionalProperties: false,
      anyOf: [{ type: 'bad' }],
      $defs: { x: { type: 'bad' } },
      properties: { e: { enum: [1], format: 'x' } },
    },
    [],
  ],
  [
    'order: type, additionalProperties, properties depth first, required, items',
    {
      type: 'object',
      properties: { a: { type: 'object', properties: { b: { type: 'bad' } } }, c: { type: 'x' } },
      required: ['zz'],
    },
    [
      w('additionalProperties', ADDITIONAL),
      w('properties/a/additionalProperties', ADDITIONAL),
      e('properties/a/properties/b/type', invalidType('bad')),
      e('properties/c/type', invalidType('x')),
      w('required/0', '"zz" is in required but not in properties'),
    ],
  ],
  [
    'an invalid type at depth 5 is reported',
    nested(5, { type: 'bad' }),
    [e(`${deepPath(5)}/type`, invalidType('bad'))],
  ],
  ['nothing is reported at depth 6', nested(6, { type: 'bad' }), []],
  ['a list root', [], [e('', 'Root must be an object')]],
  ['a null root', null, [e('', 'Root must be an object')]],
];

const toolCases: Case[] = [
  ['a list', [{ name: 'x' }], [e('', 'Tool definition must be an object')]],
  ['a text', 'tool', [e('', 'Tool definition must be an object')]],
  ['a name and nothing else', { name: 'x' }, [w('parameters', '"parameters" is required')]],
  [
    'an empty name and empty parameters',
    { name: '', parameters: {} },
    [e('name', '"name" is required (string)'), e('parameters/type', PARAMS_TYPE)],
  ],
  [
    'a name that is not a text',
    { name: 5, parameters: { type: 'object', additionalProperties: false } },
    [e('name', '"name" is required (string)')],
  ],
  [
    'parameters without additionalProperties',
    { name: 'x', parameters: { type: 'object', properties: {} } },
    [w('parameters/additionalProperties', ADDITIONAL)],
  ],
  [
    'a null description',
    { name: 'x', description: null, parameters: { type: 'object', additionalProperties: false } },
    [e('description', '"description" must be a string')],
  ],
  [
    'parameters that are not an object',
    { name: 'x', parameters: '{}' },
    [e('parameters', '"parameters" must be an object (JSON Schema)')],
  ],
  [
    'parameters examined below "parameters"',
    {
      name: 'get-weather',
      description: 'Weather',
      parameters: {
        type: 'object',
        additionalProperties: false,
        properties: { unit: { type: 'enum' } },
        required: ['unit', 'city'],
      },
    },
    [
      e('parameters/properties/unit/type', invalidType('enum')),
      w('parameters/required/1', '"city" is in required but not in properties'),
    ],
  ],
];

describe('validateOpenAISchema', () => {
  it.each(schemaCases)('%s', (_note, value, expected) => {
    expect(asRows(validateOpenAISchema(value))).toEqual(expected);
  });
});

describe('validateToolDefinition', () => {
  it.each(toolCases)('%s', (_note, value, expected) => {
    expect(asRows(validateToolDefinition(value))).toEqual(expected);
  });

  it('names list elements by decimal index', () => {
    const [issue] = validateToolDefinition({
      name: 'x',
      parameters: { type: 'object', additionalProperties: false, required: [1] },
    });
    expect(issue.path).toEqual(['parameters', 'required', '0']);
  });
});
