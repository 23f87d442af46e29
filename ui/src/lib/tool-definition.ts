/**
 * Reads a tool definition from the JSON text of a tool dialog, in one of three forms: the
 * service's function wrapper {"type": "function", "function": {...}}, a plain definition (an
 * object with "name", "description" or "parameters"), or a bare parameters schema. Any object
 * with a "name" counts as a plain definition, so a renamed tool cannot pass as a bare schema.
 */

import { layoutJson, memberJson } from './json-text';

export interface ToolDefinition {
  /** The definition's name; null when it gives none. */
  name: string | null;
  description: string;
  /** JSON text of the parameters schema. */
  parameters: string;
}

/** A text the dialog shows in its error line when the text cannot be read as a definition. */
export class ToolDefinitionError extends Error {}

type JsonObject = Record<string, unknown>;

const isObject = (value: unknown): value is JsonObject =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const has = (object: JsonObject, key: string) => Object.prototype.hasOwnProperty.call(object, key);

/** Values that count as not given: absent, null, false, 0 and the empty text. */
const isAbsent = (value: unknown) =>
  value === undefined || value === null || value === false || value === 0 || value === '';

function textMember(object: JsonObject, key: string): string | null {
  const value = object[key];
  if (isAbsent(value)) return null;
  if (typeof value !== 'string') throw new ToolDefinitionError(`"${key}" must be a string`);
  return value;
}

/** The definition in `object`, found at `path` in the dialog's `text`. */
function fromObject(object: JsonObject, text: string, path: string[]): ToolDefinition {
  return {
    name: textMember(object, 'name'),
    description: textMember(object, 'description') ?? '',
    // Compact, from the text as written: keys in their order, numbers with all their digits.
    parameters: isAbsent(object.parameters)
      ? '{}'
      : (memberJson(text, [...path, 'parameters']) ?? JSON.stringify(object.parameters)),
  };
}

/** Throws ToolDefinitionError with the text to show when the text is no definition. */
export function readToolDefinition(text: string): ToolDefinition {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new ToolDefinitionError('Invalid JSON');
  }
  if (value === null) throw new ToolDefinitionError('Invalid JSON');
  if (!isObject(value)) throw new ToolDefinitionError('Tool definition must be an object');
  if (value.type === 'function' && !isAbsent(value.function)) {
    if (!isObject(value.function)) {
      throw new ToolDefinitionError('"function" must be an object');
    }
    return fromObject(value.function, text, ['function']);
  }
  if (has(value, 'name') || has(value, 'description') || has(value, 'parameters')) {
    return fromObject(value, text, []);
  }
  return { name: null, description: '', parameters: text };
}

/** The Edit Tool dialog's starting text: name, description and the parsed parameters. */
export function toolEditText(tool: { name: string; description: string; parameters: string }) {
  let parameters = '{}';
  try {
    JSON.parse(tool.parameters);
    // Laid out from the stored text, so keys keep their order and numbers their digits.
    parameters = layoutJson(tool.parameters, 2, 1);
  } catch {
    // A stored text that does not parse is shown as an empty object.
  }
  const head = JSON.stringify({ name: tool.name, description: tool.description }, null, 2);
  return `${head.slice(0, -2)},\n  "parameters": ${parameters}\n}`;
}

export const TOOL_EXAMPLE = JSON.stringify(
  {
    name: 'get-weather',
    description: 'Get the current weather for a location',
    parameters: {
      type: 'object',
      properties: {
        location: { type: 'string' },
        unit: { type: 'string', enum: ['celsius', 'fahrenheit'] },
      },
      required: ['location'],
      additionalProperties: false,
    },
  },
  null,
  2,
);

export const SCHEMA_EXAMPLE = JSON.stringify(
  {
    type: 'object',
    properties: {
      summary: { type: 'string' },
      confidence: { type: 'number' },
      tags: { type: 'array', items: { type: 'string' } },
    },
    required: ['summary', 'confidence', 'tags'],
    additionalProperties: false,
  },
  null,
  2,
);

/** The Edit Response Format dialog's starting text: indented when it parses, else as stored. */
export function schemaEditText(content: string): string {
  try {
    JSON.parse(content);
  } catch {
    return content;
  }
  return layoutJson(content, 2);
}
