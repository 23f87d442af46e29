/**
 * Rows for the page's tests, with every field a row has: what a test does not name holds the
 * plainest value (no model, default sampling, empty times).
 */
import type { Composition, CompositionMessage, ContentPart } from '../types';
import { answer, type CommandHandler } from './fake-host';

export const composition = (id: string, fields: Partial<Composition> = {}): Composition => ({
  id,
  name: id,
  model: '',
  temperature: 1,
  max_tokens: null,
  top_p: 1,
  created_at: '',
  updated_at: '',
  response_format: null,
  ...fields,
});

export const text = (value: string): ContentPart => ({ type: 'text', text: value });

/** A user message "m" at the top of composition "c", unless the fields say otherwise. */
export const message = (
  content: ContentPart[],
  fields: Partial<CompositionMessage> = {},
): CompositionMessage => ({
  id: 'm',
  composition_id: 'c',
  position: 0,
  role: 'user',
  content,
  ...fields,
});

/** A user message of composition "c" with one text part for each text. */
export const textMessage = (id: string, ...texts: string[]): CompositionMessage =>
  message(texts.map(text), { id });

/** The queries that fill the six resource lists, in the order the store starts them. */
export const RESOURCE_QUERIES = [
  'getBlocks',
  'getTools',
  'getResponseFormats',
  'getRagSpaces',
  'getImages',
  'getCsvs',
];

/** Handlers that answer each resource query with one row named after it ("getBlocks-1"). */
export const oneRowPerResourceList = (): Record<string, CommandHandler> =>
  Object.fromEntries(RESOURCE_QUERIES.map((q) => [q, answer([{ id: `${q}-1`, name: q }])]));
