/**
 * Resource names looked up over the store's lists, for chips and variable lists that ask for
 * thousands of names per render. Each index is rebuilt only when its list or a name in it
 * changes; a lookup is then one map read.
 */
import type { ResourceType } from './placeholders';
import { store } from './store.svelte';
import type { Block, Csv, RagSpace, ResponseFormat } from './types';

export type ResourceRef =
  | { type: 'block'; resource: Block }
  | { type: 'response-format'; resource: ResponseFormat }
  | { type: 'rag'; resource: RagSpace }
  | { type: 'csv'; resource: Csv };

// The first row of a name wins, as a lookup in list order would find it.
function byName<T extends { name: string }>(rows: T[]): Map<string, T> {
  // Built whole inside a derived value and never changed afterwards: no reactive map is needed.
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  const index = new Map<string, T>();
  for (const row of rows) if (!index.has(row.name)) index.set(row.name, row);
  return index;
}

class ResourceIndex {
  blocks = $derived(byName(store.blocks));
  responseFormats = $derived(byName(store.responseFormats));
  ragSpaces = $derived(byName(store.ragSpaces));
  csvs = $derived(byName(store.csvs));
}

const index = new ResourceIndex();

/** The resource carrying the trimmed name: blocks first, then formats, RAG spaces, CSV tables. */
export function findResource(name: string): ResourceRef | null {
  const key = name.trim();
  const block = index.blocks.get(key);
  if (block) return { type: 'block', resource: block };
  const format = index.responseFormats.get(key);
  if (format) return { type: 'response-format', resource: format };
  const space = index.ragSpaces.get(key);
  if (space) return { type: 'rag', resource: space };
  const csv = index.csvs.get(key);
  if (csv) return { type: 'csv', resource: csv };
  return null;
}

export const resourceTypeOf = (name: string): ResourceType | null =>
  findResource(name)?.type ?? null;

/** The block of exactly that name, as resolution reads it. */
export const findBlock = (name: string): Block | null => index.blocks.get(name) ?? null;
