import { fireEvent, render, screen } from '@testing-library/svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { store } from '../../lib/store.svelte';
import type { Block, Csv, RagSpace, ResponseFormat } from '../../lib/types';
import PlaceholderDropdown from './PlaceholderDropdown.svelte';

const row = <T>(id: string, name: string) => ({ id, name }) as T;

function setup() {
  const oninsert = vi.fn();
  const onclose = vi.fn();
  const { container } = render(PlaceholderDropdown, { oninsert, onclose });
  return { oninsert, onclose, container };
}

const headings = (container: HTMLElement) =>
  [...container.querySelectorAll('.font-bold')].map((h) => h.textContent);

beforeEach(() => {
  store.blocks = [];
  store.ragSpaces = [];
  store.csvs = [];
  store.responseFormats = [];
});

describe('PlaceholderDropdown', () => {
  it('with no resources shows only the divider and "New variable..."', () => {
    const { container } = setup();
    expect(headings(container)).toEqual([]);
    expect(screen.getAllByRole('button').map((b) => b.textContent?.trim())).toEqual([
      'V New variable...',
    ]);
    expect(container.querySelector('.divider')).toBeTruthy();
  });

  it('lists the non-empty kinds in order and inserts a resource placeholder', async () => {
    store.blocks = [row<Block>('b1', 'intro'), row<Block>('b2', 'outro')];
    store.responseFormats = [row<ResponseFormat>('f1', 'answer')];
    store.ragSpaces = [row<RagSpace>('r1', 'docs')];
    store.csvs = [row<Csv>('c1', 'prices')];
    const { oninsert, onclose, container } = setup();
    expect(headings(container)).toEqual(['Blocks', 'RAG', 'CSVs', 'Response Formats']);
    await fireEvent.click(screen.getByText('outro'));
    expect(oninsert).toHaveBeenCalledWith('{{outro}}');
    expect(onclose).toHaveBeenCalledOnce();
  });

  it('shows just the Blocks section when only blocks exist', () => {
    store.blocks = [row<Block>('b1', 'intro')];
    const { container } = setup();
    expect(headings(container)).toEqual(['Blocks']);
  });

  it('inserts a typed variable name, trimmed outside only, by Enter or "Add"', async () => {
    const { oninsert, onclose } = setup();
    await fireEvent.click(screen.getByText('New variable...'));
    const input = screen.getByPlaceholderText('variable name') as HTMLInputElement;
    await fireEvent.input(input, { target: { value: '  first name  ' } });
    await fireEvent.keyDown(input, { key: 'Enter' });
    expect(oninsert).toHaveBeenLastCalledWith('[[first name]]');
    await fireEvent.input(input, { target: { value: 'Ünïcode!' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(oninsert).toHaveBeenLastCalledWith('[[Ünïcode!]]');
    expect(onclose).toHaveBeenCalledTimes(2);
    // The row stays, with its text, for the life of the dropdown.
    expect(input.value).toBe('Ünïcode!');
  });

  it('inserts nothing and stays open for blanks only', async () => {
    const { oninsert, onclose } = setup();
    await fireEvent.click(screen.getByText('New variable...'));
    const input = screen.getByPlaceholderText('variable name');
    await fireEvent.input(input, { target: { value: '   ' } });
    await fireEvent.keyDown(input, { key: 'Enter' });
    await fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(oninsert).not.toHaveBeenCalled();
    expect(onclose).not.toHaveBeenCalled();
  });

  it('keeps its clicks to itself', async () => {
    const outside = vi.fn();
    document.body.addEventListener('click', outside);
    setup();
    await fireEvent.click(screen.getByText('New variable...'));
    document.body.removeEventListener('click', outside);
    expect(outside).not.toHaveBeenCalled();
  });
});

describe('PlaceholderDropdown with a large library', () => {
  it('makes only the rows in view, and the others as it is scrolled', async () => {
    store.blocks = Array.from({ length: 10000 }, (_, i) => row<Block>(`b${i}`, `block-${i}`));
    const { container, oninsert } = setup();
    const names = () => [...container.querySelectorAll('.truncate')].map((n) => n.textContent);
    expect(names().length).toBeLessThan(60);
    expect(names()[0]).toBe('block-0');
    const panel = container.firstElementChild as HTMLElement;
    panel.scrollTop = 28 * 5001;
    await fireEvent.scroll(panel);
    expect(names()).toContain('block-5000');
    expect(names()).not.toContain('block-0');
    await fireEvent.click(screen.getByText('block-5000'));
    expect(oninsert).toHaveBeenCalledWith('{{block-5000}}');
  });
});
