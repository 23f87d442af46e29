import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { store } from '../../lib/store.svelte';
import { fail, installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import { block } from '../composition/dialogs/test-data';
import BlockEditModal from './BlockEditModal.svelte';

let host: FakeHost;

beforeEach(() => {
  host = installFakeHost({ updateBlock: () => null });
  store.blocks = [block('intro', 'Hello there'), block('other', 'x')];
  store.ragSpaces = [];
  store.csvs = [];
  store.responseFormats = [];
  store.editingBlockName = null;
});

afterEach(() => {
  host.restore();
  store.editingBlockName = null;
});

const area = () => screen.getByRole('textbox', { name: 'Block text' }) as HTMLTextAreaElement;
const open = async (name: string) => {
  store.editingBlockName = name;
  await tick();
};

describe('BlockEditModal', () => {
  it('shows while the store names a block, with its stored text and token estimate', async () => {
    render(BlockEditModal);
    expect(screen.queryByRole('dialog')).toBeNull();
    await open('intro');
    expect(screen.getByRole('heading').textContent).toBe('Edit Block: intro');
    expect(area().value).toBe('Hello there');
    expect(screen.getByText('~3 tokens')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(store.editingBlockName).toBeNull();
    expect(host.calls).toEqual([]);
  });

  it('saves through updateBlock, replaces the store entry and closes', async () => {
    render(BlockEditModal);
    await open('intro');
    await fireEvent.input(area(), { target: { value: 'Hi [[name]]' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(store.editingBlockName).toBeNull());
    expect(host.calls.map((c) => c.args)).toEqual([{ id: 'b-intro', content: 'Hi [[name]]' }]);
    expect(store.blocks.map((b) => b.content)).toEqual(['Hi [[name]]', 'x']);
  });

  it('takes a changed stored text while nothing was typed', async () => {
    render(BlockEditModal);
    await open('intro');
    store.blocks = [block('intro', 'Changed outside'), block('other', 'x')];
    await tick();
    expect(area().value).toBe('Changed outside');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('keeps typed text when the stored text changes underneath, and says so', async () => {
    render(BlockEditModal);
    await open('intro');
    await fireEvent.input(area(), { target: { value: 'My edit' } });
    store.blocks = [block('intro', 'Changed outside'), block('other', 'y')];
    await tick();
    expect(area().value).toBe('My edit');
    expect(screen.getByRole('status').textContent).toContain('changed outside the editor');
    // Another block's change alone says nothing.
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await open('intro');
    expect(area().value).toBe('Changed outside');
    store.blocks = [block('intro', 'Changed outside'), block('other', 'z')];
    await tick();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('keeps the dialog and the text when the block has gone', async () => {
    render(BlockEditModal);
    await open('intro');
    await fireEvent.input(area(), { target: { value: 'Unsaved' } });
    store.blocks = [block('other', 'x')];
    await tick();
    expect(screen.getByRole('alert').textContent).toBe('Block "intro" not found');
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(store.editingBlockName).toBe('intro');
    expect(area().value).toBe('Unsaved');
    expect(host.calls).toEqual([]);
  });

  it('shows the core refusal and stays open', async () => {
    host.on('updateBlock', fail('Block not found'));
    render(BlockEditModal);
    await open('intro');
    await fireEvent.input(area(), { target: { value: 'Unsaved' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Block not found'));
    expect(store.editingBlockName).toBe('intro');
    expect(area().value).toBe('Unsaved');
    expect(store.blocks[0].content).toBe('Hello there');
  });

  it('ignores a second press while saving, and a late answer leaves another block open', async () => {
    let finish = () => {};
    host.on('updateBlock', () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    render(BlockEditModal);
    await open('intro');
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(host.calls).toHaveLength(1);
    store.editingBlockName = null;
    await open('other');
    finish();
    await waitFor(() => expect(store.blocks[0].content).toBe('Hello there'));
    await tick();
    expect(store.editingBlockName).toBe('other');
    expect(area().value).toBe('x');
  });

  it('inserts a placeholder over the selection and puts the caret after it', async () => {
    render(BlockEditModal);
    await open('intro');
    area().setSelectionRange(0, 5);
    await fireEvent.click(screen.getByText('New variable...'));
    const input = screen.getByPlaceholderText('variable name');
    await fireEvent.input(input, { target: { value: ' who ' } });
    await fireEvent.click(screen.getByText('Add'));
    expect(area().value).toBe('[[who]] there');
    await new Promise((r) => requestAnimationFrame(r));
    expect(area().selectionStart).toBe(7);
    expect(area().selectionEnd).toBe(7);
  });
});
