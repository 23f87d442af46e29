/**
 * Advice on tool definitions and response-format schemas against the model service's rules for
 * function definitions and structured outputs. Findings only: nothing here throws or changes the
 * document, and no caller refuses to save because of an issue.
 */
import type { ValidationIssue } from './types';

export const VALID_TYPES = ['string', 'number', 'integer', 'boolean', 'null', 'array', 'object'];

/** Deepest nesting level examined; deeper schemas yield nothing. */
export const MAX_DEPTH = 5;

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function has(object: JsonObject, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(object, key);
}

/** How an invalid "type" value is quoted in its message. */
function typeAsText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (Array.isArray(value)) return value.map(typeAsText).join(',');
  return JSON.stringify(value);
}

function issue(
  path: string[],
  message: string,
  severity: ValidationIssue['severity'],
): ValidationIssue {
  return { path, message, severity };
}

function checkObjectNode(
  node: JsonObject,
  path: string[],
  issues: ValidationIssue[],
  depth: number,
) {
  if (!has(node, 'additionalProperties') || node.additionalProperties !== false) {
    issues.push(
      issue(
        [...path, 'additionalProperties'],
        'Objects should have additionalProperties: false for structured outputs',
        'warning',
      ),
    );
  }
  const properties = node.properties;
  if (has(node, 'properties')) {
    if (!isObject(properties)) {
      issues.push(issue([...path, 'properties'], '"properties" must be an object', 'error'));
    } else {
      for (const [name, schema] of Object.entries(properties)) {
        if (isObject(schema))
          validateSchemaNode(schema, [...path, 'properties', name], issues, depth + 1);
      }
    }
  }
  if (has(node, 'required')) checkRequired(node.required, properties, path, issues);
}

function checkRequired(
  required: unknown,
  properties: unknown,
  path: string[],
  issues: ValidationIssue[],
) {
  if (!Array.isArray(required)) {
    issues.push(issue([...path, 'required'], '"required" must be an array of strings', 'error'));
    return;
  }
  const known = new Set(isObject(properties) ? Object.keys(properties) : []);
  required.forEach((entry, i) => {
    const at = [...path, 'required', String(i)];
    if (typeof entry !== 'string') {
      issues.push(issue(at, 'Required entries must be strings', 'error'));
    } else if (known.size > 0 && !known.has(entry)) {
      issues.push(issue(at, `"${entry}" is in required but not in properties`, 'warning'));
    }
  });
}

/** Examines one schema node and, below it, its properties and array items. */
export function validateSchemaNode(
  node: JsonObject,
  path: string[],
  issues: ValidationIssue[],
  depth: number,
): void {
  if (depth > MAX_DEPTH) return;
  const type = node.type;
  if (has(node, 'type') && !(typeof type === 'string' && VALID_TYPES.includes(type))) {
    issues.push(
      issue(
        [...path, 'type'],
        `Invalid type "${typeAsText(type)}" — expected one of: ${VALID_TYPES.join(', ')}`,
        'error',
      ),
    );
  }
  if (type === 'object') checkObjectNode(node, path, issues, depth);
  if (type === 'array' && isObject(node.items)) {
    validateSchemaNode(node.items, [...path, 'items'], issues, depth + 1);
  }
}

export function validateToolDefinition(value: unknown): ValidationIssue[] {
  if (!isObject(value)) return [issue([], 'Tool definition must be an object', 'error')];
  const issues: ValidationIssue[] = [];
  if (typeof value.name !== 'string' || value.name === '') {
    issues.push(issue(['name'], '"name" is required (string)', 'error'));
  }
  if (has(value, 'description') && typeof value.description !== 'string') {
    issues.push(issue(['description'], '"description" must be a string', 'error'));
  }
  const parameters = value.parameters;
  if (!has(value, 'parameters')) {
    issues.push(issue(['parameters'], '"parameters" is required', 'warning'));
  } else if (!isObject(parameters)) {
    issues.push(issue(['parameters'], '"parameters" must be an object (JSON Schema)', 'error'));
  } else {
    if (parameters.type !== 'object') {
      issues.push(
        issue(['parameters', 'type'], 'Parameters schema must have type: "object"', 'error'),
      );
    }
    validateSchemaNode(parameters, ['parameters'], issues, 0);
  }
  return issues;
}

export function validateOpenAISchema(value: unknown): ValidationIssue[] {
  if (!isObject(value)) return [issue([], 'Root must be an object', 'error')];
  const issues: ValidationIssue[] = [];
  if (value.type !== 'object') {
    issues.push(issue(['type'], 'Root schema must have type: "object"', 'error'));
  }
  validateSchemaNode(value, [], issues, 0);
  return issues;
}
