import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { store } from '../../lib/store.svelte';
import { installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import { composition } from '../../lib/testing/rows';
import CompositionDialogs from './CompositionDialogs.svelte';
import type { DialogRequest } from './dialog-request';
import { block } from './dialogs/test-data';

let host: FakeHost;

beforeEach(() => {
  host = installFakeHost({});
  store.activeComposition = composition('c');
  store.activeMessages = [];
  store.editingBlockName = null;
  store.blocks = [block('intro', 'Hi')];
  store.responseFormats = [
    { id: 'f', name: 'answer', content: '{"type":"object"}', created_at: 't', updated_at: 't' },
    { id: 'g', name: 'broken', content: '{"type":', created_at: 't', updated_at: 't' },
  ];
});

afterEach(() => host.restore());

const heading = () => screen.queryAllByRole('heading').map((h) => h.textContent);
const show = (request: DialogRequest | null, onclose = vi.fn()) =>
  render(CompositionDialogs, { request, onclose });

describe('CompositionDialogs', () => {
  it('shows the dialog asked for, and the block editor while a block is named', async () => {
    show(null);
    expect(heading()).toEqual([]);
    store.editingBlockName = 'intro';
    await tick();
    expect(heading()).toEqual(['Edit Block: intro']);
  });

  it('shows a response format indented, as stored when it does not parse, and following the list', async () => {
    const onclose = vi.fn();
    const view = show({ kind: 'response-format', name: 'answer' }, onclose);
    expect(heading()).toEqual(['Response Format: answer']);
    expect(document.querySelector('pre')!.textContent).toBe('{\n  "type": "object"\n}');
    store.responseFormats = [];
    await tick();
    expect(document.querySelector('pre')!.textContent).toBe('(response format not found)');
    await view.rerender({ request: { kind: 'response-format', name: 'broken' }, onclose });
    store.responseFormats = [
      { id: 'g', name: 'broken', content: '{"type":', created_at: 't', updated_at: 't' },
    ];
    await tick();
    expect(document.querySelector('pre')!.textContent).toBe('{"type":');
    await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onclose).toHaveBeenCalledOnce();
  });

  it('previews messages with their parts run together, images by URL, markup as text', () => {
    show({
      kind: 'preview',
      messages: [
        { role: 'system', content: [{ type: 'text', text: 'Be <b>brief</b>.' }] },
        {
          role: 'user',
          content: [
            { type: 'text', text: 'Look:' },
            { type: 'image_url', image_url: { url: 'data:image/png;base64,AAA' } },
            { type: 'text', text: '\nthanks' },
          ],
        },
      ],
    });
    expect(heading()).toEqual(['Preview']);
    const cards = screen.getAllByRole('article');
    expect(cards.map((c) => c.querySelector('pre')!.textContent)).toEqual([
      'Be <b>brief</b>.',
      'Look:[image: data:image/png;base64,AAA]\nthanks',
    ]);
    expect(cards[0].querySelector('b')).toBeNull();
    expect(cards.map((c) => c.textContent!.includes('Message'))).toEqual([true, true]);
    expect(screen.getByText('Message 2')).toBeTruthy();
    expect(screen.getByText('User')).toBeTruthy();
  });

  it('gives the selection dialogs the active composition', () => {
    store.ragSpaces = [];
    show({ kind: 'rag', name: 'kb' });
    expect(heading()).toEqual(['RAG Chunks: kb']);
  });
});
