import { afterEach, describe, expect, it } from 'vitest';
import { findBlock, findResource } from './resource-index.svelte';
import { store } from './store.svelte';
import type { Block, Csv, RagSpace, ResponseFormat } from './types';

const row = (name: string) => ({ id: `id-${name}`, name, created_at: '', updated_at: '' });

describe('findResource', () => {
  afterEach(() => {
    store.blocks = [];
    store.responseFormats = [];
    store.ragSpaces = [];
    store.csvs = [];
  });

  it('looks a trimmed name up in blocks, formats, RAG spaces, then CSV tables', () => {
    store.csvs = [
      { ...row('shared'), headers: '' } as Csv,
      { ...row('table'), headers: '' } as Csv,
    ];
    store.ragSpaces = [row('shared') as RagSpace];
    store.responseFormats = [{ ...row('fmt'), content: '{}' } as ResponseFormat];
    expect(findResource(' shared ')?.type).toBe('rag');
    expect(findResource('table')?.type).toBe('csv');
    expect(findResource('fmt')?.type).toBe('response-format');
    expect(findResource('Fmt')).toBeNull();
  });

  it('follows the lists as they are replaced', () => {
    store.blocks = [{ ...row('intro'), content: 'old' } as Block];
    expect(findBlock('intro')?.content).toBe('old');
    store.blocks = [{ ...row('intro'), content: 'new' } as Block];
    expect(findBlock('intro')?.content).toBe('new');
    store.blocks = [{ ...row('second'), content: '' } as Block, ...store.blocks];
    expect(findResource('second')?.type).toBe('block');
    store.blocks = [];
    expect(findResource('intro')).toBeNull();
  });
});
