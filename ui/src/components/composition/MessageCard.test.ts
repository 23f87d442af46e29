import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { store } from '../../lib/store.svelte';
import { installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import { composition, message, text } from '../../lib/testing/rows';
import type { ContentPart } from '../../lib/types';
import MessageCard from './MessageCard.svelte';
import { partEditor } from './part-editing.svelte';

let host: FakeHost;
let stored: ContentPart[][];

beforeEach(() => {
  stored = [];
  store.closeComposition();
  store.activeComposition = composition('c');
  host = installFakeHost({
    updateCompositionMessage: ({ parts }) => {
      stored.push(parts as ContentPart[]);
      return null;
    },
  });
});
afterEach(() => {
  partEditor.editing = null;
  host.restore();
});

function show(content: ContentPart[], ondelete = () => {}) {
  store.activeMessages = [message(content, { role: 'assistant' })];
  return render(MessageCard, { message: store.activeMessages[0], ondelete });
}

const titled = (title: string) => screen.getAllByTitle(title) as HTMLButtonElement[];

describe('MessageCard', () => {
  it('without parts says so and shows no token estimate', () => {
    const { container } = show([]);
    expect(screen.getByText('No content parts')).toBeTruthy();
    expect(container.textContent).not.toMatch(/tokens/);
  });

  it.each([
    [1, [true], [true]],
    [3, [true, false, false], [false, false, true]],
  ])('with %i parts, "↑" is disabled on the first and "↓" on the last', (count, up, down) => {
    show(Array.from({ length: count }, (_, i) => text(`part ${i}`)));
    expect(titled('Move up').map((b) => b.disabled)).toEqual(up);
    expect(titled('Move down').map((b) => b.disabled)).toEqual(down);
  });

  it('offers Text, Image and a disabled Audio entry; Text stores an empty part and opens its editor', async () => {
    show([text('a')]);
    await fireEvent.click(screen.getByText('+ Add content'));
    const audio = screen.getByRole('button', { name: 'Audio (coming soon)' }) as HTMLButtonElement;
    expect(audio.disabled).toBe(true);
    await fireEvent.click(screen.getByRole('button', { name: 'Text' }));
    await waitFor(() => expect(partEditor.editing?.index).toBe(1));
    expect(stored).toEqual([[text('a'), text('')]]);
    expect(screen.queryByText('Image')).toBeNull();
  });

  it('removes a part only after "Remove" in its question', async () => {
    show([text('a'), text('b')]);
    await fireEvent.click(titled('Remove')[0]);
    expect(screen.getByRole('alertdialog').textContent).toContain('Remove this content part?');
    await fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(stored).toEqual([[text('b')]]));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
  });

  it('asks before the message is deleted, naming its role', async () => {
    const ondelete = vi.fn();
    show([text('a')], ondelete);
    await fireEvent.click(screen.getByTitle('Delete message'));
    expect(screen.getByRole('alertdialog').textContent).toContain('Delete this assistant message?');
    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(ondelete).toHaveBeenCalledOnce();
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});
