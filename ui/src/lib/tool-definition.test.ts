import { describe, expect, it } from 'vitest';
import {
  readToolDefinition,
  schemaEditText,
  TOOL_EXAMPLE,
  toolEditText,
  ToolDefinitionError,
} from './tool-definition';

const params = { type: 'object', properties: { q: { type: 'string' } } };
const compact = JSON.stringify(params);

describe('readToolDefinition', () => {
  it.each([
    [
      'a function wrapper',
      { type: 'function', function: { name: 'get weather', description: 'd', parameters: params } },
      { name: 'get weather', description: 'd', parameters: compact },
    ],
    [
      'a wrapper without description or parameters',
      { type: 'function', function: { name: 'x', description: null, parameters: 0 } },
      { name: 'x', description: '', parameters: '{}' },
    ],
    [
      'a plain definition',
      { name: 'x', description: 'd', parameters: params },
      { name: 'x', description: 'd', parameters: compact },
    ],
    [
      'a plain definition without a name',
      { parameters: params },
      { name: null, description: '', parameters: compact },
    ],
    [
      'an empty-text name as no name',
      { name: '', description: 'd' },
      { name: null, description: 'd', parameters: '{}' },
    ],
    // Any "name" makes a plain definition, so a rename cannot pass as a bare schema.
    [
      'an object with only a name',
      { name: 'other' },
      { name: 'other', description: '', parameters: '{}' },
    ],
    [
      'a wrapper whose "function" is absent, by the plain rules',
      { type: 'function', function: false, name: 'x' },
      { name: 'x', description: '', parameters: '{}' },
    ],
  ])('reads %s', (_, value, expected) => {
    expect(readToolDefinition(JSON.stringify(value))).toEqual(expected);
  });

  it('takes any other object whole as a bare parameters schema, its text unchanged', () => {
    const text = '{\n  "type":  "object"\n}';
    expect(readToolDefinition(text)).toEqual({ name: null, description: '', parameters: text });
  });

  it.each([
    ['null', 'Invalid JSON'],
    ['{"name": ', 'Invalid JSON'],
    ['[1, 2]', 'Tool definition must be an object'],
    ['"get-weather"', 'Tool definition must be an object'],
    ['42', 'Tool definition must be an object'],
    ['{"type": "function", "function": "x"}', '"function" must be an object'],
    ['{"name": 7, "parameters": {}}', '"name" must be a string'],
    ['{"name": "x", "description": {"a": 1}}', '"description" must be a string'],
  ])('refuses %s with %s', (text, message) => {
    expect(() => readToolDefinition(text)).toThrow(new ToolDefinitionError(message));
  });

  it('stores the parameters as written: keys in order, numbers with all their digits', () => {
    const text =
      '{"type": "function", "function": {"name": "n", "parameters": ' +
      '{"properties": {"b": {}, "2": {}}, "maximum": 12345678901234567890}}}';
    expect(readToolDefinition(text).parameters).toBe(
      '{"properties":{"b":{},"2":{}},"maximum":12345678901234567890}',
    );
    expect(readToolDefinition('{"name": "n", "parameters": {"z": 1, "1": 2}}').parameters).toBe(
      '{"z":1,"1":2}',
    );
  });

  it('reads its own example as the tool it describes', () => {
    expect(readToolDefinition(TOOL_EXAMPLE).name).toBe('get-weather');
  });
});

describe('the edit dialogs’ starting texts', () => {
  it('shows a tool with its parameters parsed, or an empty object when they do not parse', () => {
    const tool = { name: 't', description: 'd', parameters: '{"type":"object"}' };
    expect(JSON.parse(toolEditText(tool))).toEqual({
      name: 't',
      description: 'd',
      parameters: { type: 'object' },
    });
    expect(toolEditText({ ...tool, parameters: '{broken' })).toBe(
      '{\n  "name": "t",\n  "description": "d",\n  "parameters": {}\n}',
    );
  });

  it('keeps the stored order of keys and the digits of numbers', () => {
    const tool = {
      name: 't',
      description: 'd',
      parameters: '{"z":{"2":1},"a":10000000000000000001}',
    };
    expect(toolEditText(tool)).toBe(
      '{\n  "name": "t",\n  "description": "d",\n  "parameters": {\n    "z": {\n      "2": 1\n' +
        '    },\n    "a": 10000000000000000001\n  }\n}',
    );
    expect(schemaEditText('{"b":1,"1":[]}')).toBe('{\n  "b": 1,\n  "1": []\n}');
  });

  it('indents a stored schema that parses and keeps one that does not', () => {
    expect(schemaEditText('{"type":"object"}')).toBe('{\n  "type": "object"\n}');
    expect(schemaEditText('{broken')).toBe('{broken');
  });
});
