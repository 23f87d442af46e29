import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import ResourceList from './ResourceList.svelte';

type Item = { id: string; name: string; description: string };

const itemContent = createRawSnippet((item: () => Item) => ({
  render: () => `<p>${item().description}</p>`,
}));

// The card's "x": the button a person sees, named by its own text.
const deleteButton = (name: string) =>
  within(screen.getByText(name).closest<HTMLElement>('[data-testid="resource-card"]')!).getByRole(
    'button',
    { name: 'x' },
  );

function setup(items: Item[], onDelete = vi.fn(async (_id: string) => {})) {
  const props = {
    items,
    label: 'tool',
    emptyMessage: 'No tools yet',
    newButtonLabel: '+ New Tool',
    onNewClick: vi.fn(),
    onEditClick: vi.fn(),
    onDelete,
    itemContent,
    onIntent: vi.fn(),
  };
  render(ResourceList<Item>, props);
  return props;
}

const items: Item[] = [
  { id: '1', name: 'get-weather', description: 'Weather' },
  { id: '2', name: 'search', description: 'Search' },
];

describe('ResourceList', () => {
  it('with no items shows only the new button and the empty message', async () => {
    const props = setup([]);
    expect(screen.getAllByRole('button').map((b) => b.textContent?.trim())).toEqual(['+ New Tool']);
    expect(screen.getByText('No tools yet')).toBeTruthy();
    await fireEvent.click(screen.getByText('+ New Tool'));
    expect(props.onNewClick).toHaveBeenCalledOnce();
  });

  it('shows one card per item with its content, and edits an item', async () => {
    const props = setup(items);
    expect(screen.getAllByTestId('resource-card')).toHaveLength(2);
    expect(screen.getByText('Search')).toBeTruthy();
    expect(screen.queryByText('No tools yet')).toBeNull();
    await fireEvent.click(screen.getAllByRole('button', { name: 'Edit' })[1]);
    expect(props.onEditClick).toHaveBeenCalledWith(items[1]);
  });

  it('tells of a likely press when the pointer or the focus comes to the new or an Edit button', async () => {
    const props = setup(items);
    const cases: [string, HTMLElement, 'pointerEnter' | 'focus'][] = [
      ['new, pointer', screen.getByText('+ New Tool'), 'pointerEnter'],
      ['new, focus', screen.getByText('+ New Tool'), 'focus'],
      ['edit, pointer', screen.getAllByRole('button', { name: 'Edit' })[0], 'pointerEnter'],
      ['edit, focus', screen.getAllByRole('button', { name: 'Edit' })[1], 'focus'],
    ];
    for (const [label, button, event] of cases) {
      props.onIntent.mockClear();
      await fireEvent[event](button);
      expect(props.onIntent, label).toHaveBeenCalledOnce();
    }
    props.onIntent.mockClear();
    await fireEvent.pointerEnter(deleteButton('search'));
    expect(props.onIntent).not.toHaveBeenCalled();
    expect(props.onNewClick).not.toHaveBeenCalled();
    expect(props.onEditClick).not.toHaveBeenCalled();
  });

  it('deletes after confirmation, naming the item', async () => {
    const props = setup(items);
    await fireEvent.click(deleteButton('search'));
    expect(screen.getByText('Delete tool "search"? This cannot be undone.')).toBeTruthy();
    expect(props.onDelete).not.toHaveBeenCalled();
    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(props.onDelete).toHaveBeenCalledWith('2');
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
  });

  it('deletes nothing on cancel', async () => {
    const props = setup(items);
    await fireEvent.click(deleteButton('get-weather'));
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(props.onDelete).not.toHaveBeenCalled();
  });

  it('keeps the confirmation open when the delete fails', async () => {
    const unhandled = vi.fn();
    const take = (event: PromiseRejectionEvent) => {
      event.preventDefault();
      unhandled(event.reason);
    };
    window.addEventListener('unhandledrejection', take);
    try {
      setup(
        items,
        vi.fn(() => Promise.reject('database is locked')),
      );
      await fireEvent.click(deleteButton('search'));
      await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
      await waitFor(() => expect(unhandled).toHaveBeenCalledWith('database is locked'));
      expect(screen.getByRole('alertdialog')).toBeTruthy();
    } finally {
      window.removeEventListener('unhandledrejection', take);
    }
  });
});
