import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { store } from '../../../lib/store.svelte';
import { fail, installFakeHost, type FakeHost } from '../../../lib/testing/fake-host';
import type { CsvRow } from '../../../lib/types';
import CsvSettingsModal from './CsvSettingsModal.svelte';
import RagChunkModal from './RagChunkModal.svelte';
import { ragChunk, ragDocument } from './test-data';

let host: FakeHost;

const space = { id: 's', name: 'kb', created_at: 't' };
const table = { id: 't', name: 'people', headers: 'a,b', created_at: 't', updated_at: 't' };
const row = (id: string, position: number, cells: string): CsvRow => ({
  id,
  csv_id: 't',
  position,
  cells,
});

beforeEach(() => {
  store.ragSpaces = [space];
  store.csvs = [table];
  host = installFakeHost({
    getRagDocuments: () => [ragDocument('new', 'newer.md'), ragDocument('old', 'older.md')],
    getRagChunks: ({ documentId }) =>
      documentId === 'new'
        ? [ragChunk('n0', 'new', 0, 'x'.repeat(81)), ragChunk('n1', 'new', 1, 'short')]
        : [0, 1, 2].map((p) => ragChunk(`o${p}`, 'old', p, `old ${p}`)),
    getCompositionRagSelections: () => [],
    setCompositionRagSelections: () => null,
    getCsvRows: () => [row('r0', 0, 'Ann,"Main St, 1"'), row('r1', 1, 'y'.repeat(81))],
    getCompositionCsvSelections: () => [],
    getCompositionCsvFormat: () => null,
    setCompositionCsvFormat: () => null,
    setCompositionCsvSelections: () => null,
  });
});

afterEach(() => host.restore());

const boxes = () => screen.queryAllByRole('checkbox') as HTMLInputElement[];
const header = () => screen.getByText(/included|selected/).textContent;
const saveButton = () => screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
const openRag = (onclose = vi.fn()) =>
  render(RagChunkModal, { ragName: 'kb', compositionId: 'c', onclose });
const openCsv = (onclose = vi.fn()) =>
  render(CsvSettingsModal, { csvName: 'people', compositionId: 'c', onclose });

describe('RagChunkModal', () => {
  it('loads the documents with the selection, then their chunks, and labels each chunk', async () => {
    openRag();
    expect(screen.getByText('Loading...')).toBeTruthy();
    expect(saveButton().disabled).toBe(true);
    await waitFor(() => expect(header()).toBe('All 5 chunks included'));
    expect(host.coreCalls()).toEqual([
      'getRagDocuments',
      'getCompositionRagSelections',
      'getRagChunks',
      'getRagChunks',
    ]);
    expect(host.calls.slice(2).map((c) => c.args.documentId)).toEqual(['new', 'old']);
    const rows = screen
      .getAllByRole('listitem')
      .map((r) => r.textContent!.replace(/\s+/g, ' ').trim());
    expect(rows).toEqual([
      `newer.md #0 ${'x'.repeat(80)}...`,
      'newer.md #1 short',
      'older.md #0 old 0',
      'older.md #1 old 1',
      'older.md #2 old 2',
    ]);
    expect(boxes().every((b) => b.checked && !b.disabled)).toBe(true);
    expect(saveButton().disabled).toBe(false);
  });

  it('unchecks one of all, resets, and stores the selection in its order', async () => {
    const onclose = vi.fn();
    openRag(onclose);
    await waitFor(() => expect(boxes()).toHaveLength(5));
    await fireEvent.click(boxes()[1]);
    expect(header()).toBe('4 of 5 chunks selected');
    expect(boxes().map((b) => b.checked)).toEqual([true, false, true, true, true]);
    await fireEvent.click(screen.getByRole('button', { name: 'Reset to all' }));
    expect(header()).toBe('All 5 chunks included');
    await fireEvent.click(boxes()[4]);
    for (const i of [0, 2, 3]) await fireEvent.click(boxes()[i]);
    expect(header()).toBe('1 of 5 chunks selected');
    expect(boxes()[1].disabled).toBe(true);
    await fireEvent.click(boxes()[1]);
    expect(boxes()[1].checked).toBe(true);
    await fireEvent.click(boxes()[3]);
    await fireEvent.click(saveButton());
    await waitFor(() => expect(onclose).toHaveBeenCalledOnce());
    expect(host.calls.at(-1)!.args).toEqual({
      compositionId: 'c',
      ragSpaceId: 's',
      chunkIds: ['n1', 'o1'],
    });
  });

  it('shows the stored selection', async () => {
    host.on('getCompositionRagSelections', () => [
      { composition_id: 'c', rag_space_id: 's', chunk_id: 'o2', position: 0 },
    ]);
    openRag();
    await waitFor(() => expect(header()).toBe('1 of 5 chunks selected'));
    expect(boxes().map((b) => b.checked)).toEqual([false, false, false, false, true]);
  });

  it('says when a space has no chunks', async () => {
    host.on('getRagDocuments', () => []);
    openRag();
    await waitFor(() =>
      expect(screen.getByText('No chunks available. Import documents first.')).toBeTruthy(),
    );
  });

  it('says a space that is not there is not found, and cannot save', async () => {
    store.ragSpaces = [];
    openRag();
    expect(screen.getByRole('alert').textContent).toBe('RAG space "kb" not found');
    expect(screen.queryByText('Loading...')).toBeNull();
    expect(saveButton().disabled).toBe(true);
    expect(host.calls).toEqual([]);
  });

  it('turns to not found when the space goes while the dialog is open', async () => {
    openRag();
    await waitFor(() => expect(boxes()).toHaveLength(5));
    store.ragSpaces = [];
    await waitFor(() =>
      expect(screen.getByRole('alert').textContent).toBe('RAG space "kb" not found'),
    );
    expect(saveButton().disabled).toBe(true);
  });

  it('shows a failed load instead of loading for ever, and cannot save', async () => {
    host.on('getRagChunks', fail('database is locked'));
    openRag();
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('database is locked'));
    expect(screen.queryByText('Loading...')).toBeNull();
    expect(saveButton().disabled).toBe(true);
  });

  it('keeps the dialog open with the refusal of a save', async () => {
    host.on('setCompositionRagSelections', fail('Chunk not found'));
    const onclose = vi.fn();
    openRag(onclose);
    await waitFor(() => expect(boxes()).toHaveLength(5));
    await fireEvent.click(boxes()[0]);
    await fireEvent.click(saveButton());
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Chunk not found'));
    expect(onclose).not.toHaveBeenCalled();
    expect(header()).toBe('4 of 5 chunks selected');
  });

  it('ignores a second press while saving', async () => {
    let finish = () => {};
    host.on(
      'setCompositionRagSelections',
      () => new Promise<null>((r) => (finish = () => r(null))),
    );
    const onclose = vi.fn();
    openRag(onclose);
    await waitFor(() => expect(boxes()).toHaveLength(5));
    await fireEvent.click(saveButton());
    await fireEvent.click(saveButton());
    finish();
    await waitFor(() => expect(onclose).toHaveBeenCalledOnce());
    expect(host.coreCalls().filter((c) => c === 'setCompositionRagSelections')).toHaveLength(1);
  });

  it('drops answers that arrive after it closed', async () => {
    let finish = () => {};
    host.on('getCompositionRagSelections', () => new Promise<[]>((r) => (finish = () => r([]))));
    const view = openRag();
    await waitFor(() => expect(host.coreCalls()).toContain('getCompositionRagSelections'));
    view.unmount();
    finish();
    await new Promise((r) => setTimeout(r, 10));
    expect(document.body.textContent).not.toContain('chunks included');
  });

  it('renders only the rows in view of a space of 10,000 chunks', async () => {
    host.on('getRagDocuments', () => [ragDocument('big', 'big.md')]);
    host.on('getRagChunks', () =>
      Array.from({ length: 10_000 }, (_, i) => ragChunk(`k${i}`, 'big', i, `chunk ${i}`)),
    );
    openRag();
    await waitFor(() => expect(header()).toBe('All 10000 chunks included'));
    expect(boxes().length).toBeLessThan(30);
    await fireEvent.click(boxes()[0]);
    expect(header()).toBe('9999 of 10000 chunks selected');
    // Scrolled far down, the rows there are the ones rendered, each at its own place.
    const box = screen.getByRole('list').parentElement!;
    box.scrollTop = 40 * 5000;
    await fireEvent.scroll(box);
    const shown = screen.getAllByRole('listitem');
    expect(shown.length).toBeLessThan(30);
    const first = shown.find((r) => r.textContent!.includes('big.md #5000'))!;
    expect(first.style.top).toBe(`${40 * 5000}px`);
    expect(screen.queryByText('big.md #0')).toBeNull();
  });
});

describe('CsvSettingsModal', () => {
  it('loads rows, selection and format; CSV is checked without a stored format', async () => {
    openCsv();
    await waitFor(() => expect(header()).toBe('All 2 rows included'));
    expect(host.coreCalls()).toEqual([
      'getCsvRows',
      'getCompositionCsvSelections',
      'getCompositionCsvFormat',
    ]);
    const radios = screen.getAllByRole('radio') as HTMLInputElement[];
    expect(radios.map((r) => [r.parentElement!.textContent!.trim(), r.checked])).toEqual([
      ['CSV', true],
      ['Markdown Table', false],
      ['JSON', false],
    ]);
    const rows = screen
      .getAllByRole('listitem')
      .map((r) => r.textContent!.replace(/\s+/g, ' ').trim());
    expect(rows).toEqual(['Row 1 Ann, Main St, 1', `Row 2 ${'y'.repeat(77)}...`]);
  });

  it('stores the format first, then the selection', async () => {
    host.on('getCompositionCsvFormat', () => 'markdown');
    host.on('getCompositionCsvSelections', () => [
      { composition_id: 'c', csv_id: 't', row_id: 'r1' },
    ]);
    const onclose = vi.fn();
    openCsv(onclose);
    await waitFor(() => expect(header()).toBe('1 of 2 rows selected'));
    expect((screen.getByLabelText('Markdown Table') as HTMLInputElement).checked).toBe(true);
    await fireEvent.click(screen.getByLabelText('JSON'));
    await fireEvent.click(boxes()[0]);
    host.calls.length = 0;
    await fireEvent.click(saveButton());
    await waitFor(() => expect(onclose).toHaveBeenCalledOnce());
    expect(host.calls.map((c) => [c.cmd.split('|')[1], c.args])).toEqual([
      ['setCompositionCsvFormat', { compositionId: 'c', csvId: 't', format: 'json' }],
      ['setCompositionCsvSelections', { compositionId: 'c', csvId: 't', rowIds: ['r1', 'r0'] }],
    ]);
  });

  it('a table of one row keeps it and stays all', async () => {
    host.on('getCsvRows', () => [row('r0', 0, 'only')]);
    openCsv();
    await waitFor(() => expect(header()).toBe('All 1 rows included'));
    await fireEvent.click(boxes()[0]);
    expect(header()).toBe('All 1 rows included');
    expect(boxes()[0].checked).toBe(true);
  });

  it('says a table that is not there is not found, and cannot save', () => {
    store.csvs = [];
    openCsv();
    expect(screen.getByRole('alert').textContent).toBe('CSV table "people" not found');
    expect(saveButton().disabled).toBe(true);
  });

  it('cannot save before the load has finished', async () => {
    let finish = () => {};
    host.on(
      'getCompositionCsvFormat',
      () => new Promise<string>((r) => (finish = () => r('json'))),
    );
    openCsv();
    await waitFor(() => expect(host.coreCalls()).toContain('getCompositionCsvFormat'));
    expect(saveButton().disabled).toBe(true);
    await fireEvent.click(saveButton());
    finish();
    await waitFor(() => expect(saveButton().disabled).toBe(false));
    expect(host.coreCalls()).not.toContain('setCompositionCsvFormat');
  });
});
