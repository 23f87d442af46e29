// The RAG and CSV dialogs against a fake host: a second press while a call runs sends nothing
// more; a second document of one name is refused in the dialog, and any other failing call
// reaches the page's handler of unhandled failures with the dialog and its text kept.
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { store } from '../../lib/store.svelte';
import { fail, installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import CsvCreateModal from './csv/CsvCreateModal.svelte';
import CsvEditModal from './csv/CsvEditModal.svelte';
import RagCreateModal from './rag/RagCreateModal.svelte';
import RagImportModal from './rag/RagImportModal.svelte';

let host: FakeHost | undefined;
afterEach(() => host?.restore());

// A handler that answers only when released.
function held<T>(value: T) {
  let release = () => {};
  const done = new Promise<T>((resolve) => (release = () => resolve(value)));
  return { handler: () => done, release: () => release() };
}

const typeInto = (element: HTMLElement, value: string) =>
  fireEvent.input(element, { target: { value } });

describe('a second press while the call runs', () => {
  it('creates one RAG space', async () => {
    const create = held({ id: 's', name: 'kb', created_at: 't' });
    host = installFakeHost({ isNameAvailable: () => true, createRagSpace: create.handler });
    const oncreate = vi.fn();
    render(RagCreateModal, { onclose: vi.fn(), oncreate });
    await typeInto(screen.getByPlaceholderText('your-rag-space-name'), 'KB');
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(host!.coreCalls()).toContain('createRagSpace'));
    create.release();
    await waitFor(() => expect(oncreate).toHaveBeenCalledOnce());
    expect(host.coreCalls().filter((name) => name === 'createRagSpace')).toHaveLength(1);
  });

  it('imports one document, its chunks from the core, and shows a refusal in the dialog', async () => {
    let refuse = () => {};
    const refused = new Promise<void>((resolve) => (refuse = resolve));
    host = installFakeHost({
      getSetting: () => '40',
      chunkText: ({ text }) => String(text).trim().split(/\s+/),
      createRagDocument: () =>
        refused.then(() => {
          throw 'A document named "doc" already exists in this space';
        }),
    });
    const oncomplete = vi.fn();
    render(RagImportModal, { spaceId: 's', onclose: vi.fn(), oncomplete });
    await typeInto(screen.getByPlaceholderText('your-document-name'), ' doc ');
    await typeInto(document.querySelector('textarea')!, '  one two  ');
    await fireEvent.click(screen.getByRole('checkbox'));
    await screen.findByText('Preview: 2 chunks');
    expect((screen.getByRole('spinbutton') as HTMLInputElement).value).toBe('40');
    await fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(host!.coreCalls()).toContain('createRagDocument'));
    await fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    refuse();
    await screen.findByText('A document named "doc" already exists in this space');
    const imports = host.calls.filter((call) => call.cmd.endsWith('createRagDocument'));
    expect(imports).toHaveLength(1);
    expect(imports[0].args).toEqual({
      spaceId: 's',
      name: 'doc',
      content: '  one two  ',
      chunked: true,
      chunks: ['one', 'two'],
      chunkSize: 40,
    });
    expect(oncomplete).not.toHaveBeenCalled();
  });

  it('refuses a chunk size that is no whole number of at least 1', async () => {
    host = installFakeHost({ getSetting: () => null, chunkText: () => ['x'] });
    render(RagImportModal, { spaceId: 's', onclose: vi.fn(), oncomplete: vi.fn() });
    await typeInto(screen.getByPlaceholderText('your-document-name'), 'doc');
    await typeInto(document.querySelector('textarea')!, 'text');
    await fireEvent.click(screen.getByRole('checkbox'));
    await typeInto(screen.getByRole('spinbutton'), '0');
    await fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    expect(screen.getAllByText('Chunk size must be a whole number of at least 1').length).toBe(2);
    expect(host.coreCalls()).not.toContain('createRagDocument');
  });

  it('creates one CSV table', async () => {
    const create = held({ id: 'c', name: 't', headers: 'a', created_at: 't', updated_at: 't' });
    host = installFakeHost({ isNameAvailable: () => true, createCsv: create.handler });
    const onclose = vi.fn();
    render(CsvCreateModal, { onclose });
    await typeInto(screen.getByPlaceholderText('your-csv-name'), 't');
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(host!.coreCalls()).toContain('createCsv'));
    create.release();
    await waitFor(() => expect(onclose).toHaveBeenCalledOnce());
    expect(host.coreCalls().filter((name) => name === 'createCsv')).toHaveLength(1);
  });
});

describe('New RAG Space', () => {
  it('keeps a RAG space refusal while typing and drops it at the next press', async () => {
    const create = held({ id: 's', name: 'kb', created_at: 't' });
    host = installFakeHost({
      isNameAvailable: ({ name }) => name !== 'taken',
      createRagSpace: create.handler,
    });
    render(RagCreateModal, { onclose: vi.fn(), oncreate: vi.fn() });
    const field = screen.getByPlaceholderText('your-rag-space-name');
    await typeInto(field, 'taken');
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await screen.findByText('Name already in use');
    await typeInto(field, 'kb');
    expect(screen.getByText('Name already in use')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    expect(screen.queryByText('Name already in use')).toBeNull();
    create.release();
  });
});

// The core's refusals of names that cannot become file names, shown in the dialog's error line
// before anything is sent; the typed name stays as typed.
describe('a name that cannot be a file name', () => {
  const tooLong = (limit: number) =>
    `Name is too long (at most ${limit} characters; accented letters, symbols and other scripts count 2 to 4 each)`;

  it.each([
    [
      'a tab inside',
      'tab\there',
      'Name cannot contain line breaks, tabs or other control characters',
    ],
    [
      'a right-to-left override',
      'invoice\u202egpj.exe',
      'Name cannot contain characters that change the text direction',
    ],
    ['a name of 300 characters', 'd'.repeat(300), tooLong(252)],
    ['127 two-byte letters, 254 bytes', '\u00e9'.repeat(127), tooLong(252)],
    [
      'a path separator',
      'notes/2024',
      'Invalid name "notes/2024": the name holds a path separator',
    ],
  ])('in Import Document: %s', async (_, typed, refusal) => {
    host = installFakeHost({ getSetting: () => null });
    render(RagImportModal, { spaceId: 's', onclose: vi.fn(), oncomplete: vi.fn() });
    const field = screen.getByPlaceholderText('your-document-name') as HTMLInputElement;
    await typeInto(field, ` ${typed} `);
    await typeInto(document.querySelector('textarea')!, 'text');
    await fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    await screen.findByText(refusal);
    expect(host.coreCalls()).not.toContain('createRagDocument');
    expect(field.value).toBe(` ${typed} `);
  });

  it('takes a document name of exactly the most bytes, trimmed', async () => {
    host = installFakeHost({ getSetting: () => null, createRagDocument: () => ({}) });
    const oncomplete = vi.fn();
    render(RagImportModal, { spaceId: 's', onclose: vi.fn(), oncomplete });
    await typeInto(screen.getByPlaceholderText('your-document-name'), `\t${'\u00e9'.repeat(126)} `);
    await typeInto(document.querySelector('textarea')!, 'text');
    await fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(oncomplete).toHaveBeenCalledOnce());
    expect(host.calls.find((call) => call.cmd.endsWith('createRagDocument'))!.args).toMatchObject({
      name: '\u00e9'.repeat(126),
    });
  });

  it.each([
    [
      'New RAG Space',
      'your-rag-space-name',
      255,
      () => render(RagCreateModal, { onclose: vi.fn(), oncreate: vi.fn() }),
    ],
    ['New CSV', 'your-csv-name', 251, () => render(CsvCreateModal, { onclose: vi.fn() })],
  ])('in %s: a normalised name that is too long', async (_, placeholder, limit, open) => {
    host = installFakeHost({ isNameAvailable: () => true });
    open();
    const field = screen.getByPlaceholderText(placeholder);
    await typeInto(field, 'n'.repeat(limit + 1));
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await screen.findByText(tooLong(limit));
    expect(host.coreCalls()).toEqual([]);
  });
});

describe('a failing core call', () => {
  const table = { id: 'c', name: 'letters', headers: 'letter', created_at: 't', updated_at: 't' };

  // Each case opens its dialog, fills it, and presses its button; the call named fails.
  const cases: {
    name: string;
    failing: string;
    handlers: Record<string, () => unknown>;
    open: () => Promise<{ done: ReturnType<typeof vi.fn>; button: string }>;
  }[] = [
    {
      name: 'New RAG Space',
      failing: 'createRagSpace',
      handlers: { isNameAvailable: () => true },
      open: async () => {
        const done = vi.fn();
        render(RagCreateModal, { onclose: done, oncreate: done });
        await typeInto(screen.getByPlaceholderText('your-rag-space-name'), 'kb');
        return { done, button: 'Create' };
      },
    },
    {
      name: 'Import Document',
      failing: 'createRagDocument',
      handlers: { getSetting: () => null },
      open: async () => {
        const done = vi.fn();
        render(RagImportModal, { spaceId: 's', onclose: done, oncomplete: done });
        await typeInto(screen.getByPlaceholderText('your-document-name'), 'doc');
        await typeInto(document.querySelector('textarea')!, 'text');
        return { done, button: 'Import' };
      },
    },
    {
      name: 'New CSV',
      failing: 'createCsv',
      handlers: { isNameAvailable: () => true },
      open: async () => {
        const done = vi.fn();
        render(CsvCreateModal, { onclose: done });
        await typeInto(screen.getByPlaceholderText('your-csv-name'), 'letters');
        return { done, button: 'Create' };
      },
    },
    {
      name: 'Edit CSV',
      failing: 'updateCsv',
      handlers: { getCsvRowCells: () => JSON.stringify([['r1', 'A']]) },
      open: async () => {
        const done = vi.fn();
        store.csvs = [table];
        render(CsvEditModal, { csvId: 'c', onclose: done });
        await waitFor(() => expect(document.querySelector('[data-cell="0-0"]')).toBeTruthy());
        await typeInto(document.querySelector('[data-cell="0-0"]')!, 'B');
        return { done, button: 'Save' };
      },
    },
  ];

  it.each(cases)('in $name shows as an error toast and keeps the dialog', async (c) => {
    const unhandled = vi.fn();
    const take = (event: PromiseRejectionEvent) => {
      event.preventDefault();
      unhandled(event.reason);
    };
    window.addEventListener('unhandledrejection', take);
    try {
      host = installFakeHost({ ...c.handlers, [c.failing]: fail('disk full') });
      const { done, button } = await c.open();
      const csvsBefore = store.csvs;
      await fireEvent.click(screen.getByRole('button', { name: button }));
      await waitFor(() => expect(unhandled).toHaveBeenCalledOnce());
      expect(String(unhandled.mock.calls[0][0])).toContain('disk full');
      expect(done).not.toHaveBeenCalled();
      expect(document.querySelector('p.text-error')).toBeNull();
      expect(store.csvs).toBe(csvsBefore);
    } finally {
      window.removeEventListener('unhandledrejection', take);
      store.csvs = [];
    }
  });
});
