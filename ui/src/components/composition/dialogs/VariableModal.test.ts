import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { store } from '../../../lib/store.svelte';
import { installFakeHost, type FakeHost } from '../../../lib/testing/fake-host';
import { composition, textMessage } from '../../../lib/testing/rows';
import type { Variable } from '../../../lib/types';
import { block } from './test-data';
import VariableModal from './VariableModal.svelte';

let host: FakeHost;
let pending: (() => void)[];

const variable = (name: string, value: string, compositionId = 'c'): Variable => ({
  id: `v-${name}`,
  composition_id: compositionId,
  name,
  value,
});

beforeEach(() => {
  pending = [];
  host = installFakeHost({
    upsertVariable: ({ compositionId, name, value }) =>
      variable(name as string, value as string, compositionId as string),
  });
  store.activeComposition = composition('c', { name: 'letters' });
  store.activeMessages = [textMessage('m1', '[[zeta]] {{greet}}', '[[Alpha]]')];
  store.activeVariables = [variable('zeta', 'stored z'), variable('unused', 'u')];
  store.blocks = [block('greet', 'Hello [[name]]')];
});

afterEach(() => host.restore());

const inputs = () => screen.queryAllByPlaceholderText('Enter value...') as HTMLInputElement[];
const legends = () => [...document.querySelectorAll('legend')].map((l) => l.textContent);

describe('VariableModal', () => {
  it('lists the names of messages and blocks in code-unit order with their stored values', () => {
    render(VariableModal, { compositionId: 'c', onclose: vi.fn() });
    expect(legends()).toEqual(['Alpha', 'name', 'zeta']);
    expect(inputs().map((i) => i.value)).toEqual(['', '', 'stored z']);
  });

  it('with no names says how to make one and cannot save', () => {
    store.activeMessages = [textMessage('m1', 'plain')];
    render(VariableModal, { compositionId: 'c', onclose: vi.fn() });
    expect(
      screen
        .getByText(/No variables found\. Use/)
        .textContent!.replace(/\s+/g, ' ')
        .trim(),
    ).toBe(
      'No variables found. Use [[name]] syntax in your messages or blocks to create variables.',
    );
    expect(screen.getByRole('button', { name: 'Save' })).toHaveProperty('disabled', true);
  });

  it('keeps typed values when the blocks change underneath, and lists the new names', async () => {
    render(VariableModal, { compositionId: 'c', onclose: vi.fn() });
    await fireEvent.input(inputs()[1], { target: { value: 'Ann' } });
    store.blocks = [block('greet', 'Hello [[name]] from [[place]]')];
    store.activeVariables = [variable('zeta', 'changed outside')];
    await waitFor(() => expect(legends()).toEqual(['Alpha', 'name', 'place', 'zeta']));
    expect(inputs().map((i) => i.value)).toEqual(['', 'Ann', '', 'changed outside']);
  });

  it('stores every listed name in order, one call after the other, then the rows', async () => {
    const onclose = vi.fn();
    render(VariableModal, { compositionId: 'c', onclose });
    await fireEvent.input(inputs()[0], { target: { value: 'A!' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onclose).toHaveBeenCalledOnce());
    expect(host.calls.map((c) => c.args)).toEqual([
      { compositionId: 'c', name: 'Alpha', value: 'A!' },
      { compositionId: 'c', name: 'name', value: '' },
      { compositionId: 'c', name: 'zeta', value: 'stored z' },
    ]);
    expect(store.activeVariables.map((v) => [v.name, v.value])).toEqual([
      ['Alpha', 'A!'],
      ['name', ''],
      ['zeta', 'stored z'],
    ]);
  });

  it('ignores a second press while saving', async () => {
    host.on('upsertVariable', ({ name, value }) => {
      return new Promise((resolve) =>
        pending.push(() => resolve(variable(name as string, value as string))),
      );
    });
    render(VariableModal, { compositionId: 'c', onclose: vi.fn() });
    const save = screen.getByRole('button', { name: 'Save' });
    await fireEvent.click(save);
    await fireEvent.click(save);
    await waitFor(() => expect(pending).toHaveLength(1));
    expect(save).toHaveProperty('disabled', true);
    while (pending.length) {
      pending.shift()!();
      await new Promise((r) => setTimeout(r, 0));
    }
    await waitFor(() => expect(host.calls).toHaveLength(3));
  });

  it('never writes its values into a composition opened meanwhile', async () => {
    host.on('upsertVariable', ({ compositionId, name, value }) => {
      return new Promise((resolve) =>
        pending.push(() =>
          resolve(variable(name as string, value as string, compositionId as string)),
        ),
      );
    });
    const onclose = vi.fn();
    render(VariableModal, { compositionId: 'c', onclose });
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(pending).toHaveLength(1));
    const other = [variable('other', 'mine', 'd')];
    store.activeComposition = composition('d', { name: 'other' });
    store.activeVariables = other;
    while (pending.length || host.calls.length < 3) {
      pending.shift()?.();
      await new Promise((r) => setTimeout(r, 0));
    }
    await waitFor(() => expect(host.calls).toHaveLength(3));
    expect(host.calls.every((c) => c.args.compositionId === 'c')).toBe(true);
    expect(store.activeVariables).toEqual(other);
    expect(screen.getByRole('alert').textContent).toContain('This composition is no longer open.');
    expect(screen.getByRole('button', { name: 'Save' })).toHaveProperty('disabled', true);
  });

  it('follows its composition when its file was read again under new ids', async () => {
    const onclose = vi.fn();
    render(VariableModal, { compositionId: 'c', onclose });
    store.activeComposition = composition('c2', { name: 'letters' });
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onclose).toHaveBeenCalled());
    expect(host.calls.map((c) => c.args.compositionId)).toEqual(['c2', 'c2', 'c2']);
  });

  it('shows a refusal in the dialog and keeps what was typed', async () => {
    host.on('upsertVariable', ({ name, value }) => {
      if (name === 'name') throw 'Composition not found';
      return variable(name as string, value as string);
    });
    const onclose = vi.fn();
    render(VariableModal, { compositionId: 'c', onclose });
    await fireEvent.input(inputs()[0], { target: { value: 'typed' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() =>
      expect(screen.getByRole('alert').textContent).toBe('Composition not found'),
    );
    expect(onclose).not.toHaveBeenCalled();
    expect(inputs()[0].value).toBe('typed');
    // The value written before the refusal is stored, and the store says so.
    expect(store.activeVariables.map((v) => [v.name, v.value])).toEqual([
      ['Alpha', 'typed'],
      ['unused', 'u'],
      ['zeta', 'stored z'],
    ]);
  });
});
