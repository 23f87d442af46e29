import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { store } from '../../lib/store.svelte';
import { installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import { composition } from '../../lib/testing/rows';
import { toast } from '../../lib/toast.svelte';
import type { ImageResource } from '../../lib/types';
import CompositionSelector from './CompositionSelector.svelte';
import ImagePartEditModal from './ImagePartEditModal.svelte';

const image = (id: string): ImageResource => ({
  id,
  name: `${id}.png`,
  filename: `${id}.png`,
  content_hash: id,
  mime_type: 'image/png',
  size_bytes: 1,
  created_at: '',
});

let host: FakeHost;
afterEach(() => host?.restore());

describe('ImagePartEditModal', () => {
  beforeEach(() => {
    store.images = [image('old')];
  });

  async function upload(container: HTMLElement) {
    await fireEvent.click(screen.getByText('Upload'));
    const input = container.ownerDocument.querySelector('input[type=file]') as HTMLInputElement;
    const file = new File([new Uint8Array([1, 2, 3])], 'pic.png', { type: 'image/png' });
    Object.defineProperty(input, 'files', { value: [file], configurable: true });
    await fireEvent.change(input);
  }

  it.each([
    [false, ['new', 'old']],
    [true, ['old']],
  ])(
    'an upload (already in the library: %s) chooses the stored image; the list is %j',
    async (deduplicated, ids) => {
      host = installFakeHost({
        addImage: ({ file }) => {
          expect(file).toEqual({ name: 'pic.png', type: 'image/png', bytesBase64: 'AQID' });
          return {
            imageResource: image(deduplicated ? 'old' : 'new'),
            url: `korvella-image:${deduplicated ? 'old' : 'new'}.png`,
            deduplicated,
          };
        },
        resolveImageUrl: ({ url }) => url,
      });
      const onsave = vi.fn();
      const { container } = render(ImagePartEditModal, {
        part: { type: 'image_url', image_url: { url: '' } },
        onsave,
        onclose: () => {},
      });
      await upload(container);
      await waitFor(() =>
        expect(screen.getByRole('tab', { selected: true }).textContent).toBe('Library'),
      );
      expect(store.images.map((i) => i.id)).toEqual(ids);
      await fireEvent.click(screen.getByText('Save'));
      const url = `korvella-image:${deduplicated ? 'old' : 'new'}.png`;
      expect(onsave).toHaveBeenCalledWith({
        type: 'image_url',
        image_url: { url, detail: 'auto' },
      });
    },
  );

  it('a failed upload says so and leaves the URL and the tab', async () => {
    host = installFakeHost({
      addImage: () => {
        throw 'not an image';
      },
    });
    const { container } = render(ImagePartEditModal, {
      part: { type: 'image_url', image_url: { url: 'https://x/y.png', detail: 'low' } },
      onsave: () => {},
      onclose: () => {},
    });
    await upload(container);
    await waitFor(() =>
      expect(toast.items.map((t) => t.message)).toContain('Failed to upload image: not an image'),
    );
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe('Upload');
  });

  it('opens on the library of a library image, which it marks, and makes only the tiles in view', async () => {
    store.images = Array.from({ length: 3000 }, (_, i) => image(`i${i}`));
    const asked: string[] = [];
    host = installFakeHost({
      resolveImageUrl: ({ url }) => {
        asked.push(url as string);
        return url;
      },
    });
    render(ImagePartEditModal, {
      part: { type: 'image_url', image_url: { url: 'korvella-image:i1.png' } },
      onsave: () => {},
      onclose: () => {},
    });
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe('Library');
    const tiles = screen.getAllByRole('button', { pressed: false });
    expect(tiles.length).toBeGreaterThan(3);
    expect(tiles.length).toBeLessThan(150);
    expect(screen.getByRole('button', { pressed: true }).title).toBe('i1.png');
    await waitFor(() => expect(asked.length).toBeGreaterThan(0));
    expect(asked.length).toBeLessThan(150);
  });
});

describe('CompositionSelector', () => {
  it('shows the open composition again in the list when a selection fails', async () => {
    store.closeComposition();
    store.compositions = [composition('a'), composition('b')];
    host = installFakeHost({
      getCompositionMessages: ({ compositionId }) => {
        if (compositionId === 'b') throw 'database is locked';
        return [];
      },
      getVariables: () => [],
      getCompositionToolLinks: () => [],
    });
    render(CompositionSelector);
    const list = screen.getByLabelText('Composition') as HTMLSelectElement;
    list.value = 'a';
    await fireEvent.change(list);
    await waitFor(() => expect(store.activeComposition?.id).toBe('a'));
    list.value = 'b';
    await fireEvent.change(list);
    await waitFor(() =>
      expect(screen.getByRole('alert').textContent?.trim()).toBe('database is locked'),
    );
    expect(list.value).toBe('a');
    expect(store.activeComposition?.id).toBe('a');
    store.selectionError = null;
  });

  it('shows "Select composition..." with none open, and no option when the open one left the list', async () => {
    store.closeComposition();
    store.compositions = [composition('a')];
    host = installFakeHost({});
    render(CompositionSelector);
    const list = screen.getByLabelText('Composition') as HTMLSelectElement;
    expect(list.selectedOptions[0]?.textContent).toBe('Select composition...');
    expect(list.selectedOptions[0]?.disabled).toBe(true);
    expect(screen.queryByTitle('Delete composition')).toBeNull();
    store.activeComposition = composition('gone');
    await waitFor(() => expect(screen.getByTitle('Delete composition')).toBeTruthy());
    expect([...list.options].map((o) => o.textContent)).toEqual(['a']);
    expect(list.selectedIndex).toBe(-1);
    store.closeComposition();
  });

  it('refuses a name too long for its file in the dialog, before asking the core', async () => {
    store.closeComposition();
    store.compositions = [];
    host = installFakeHost({ isCompositionNameAvailable: () => false });
    render(CompositionSelector);
    await fireEvent.click(screen.getByTitle('New composition'));
    await fireEvent.input(screen.getByPlaceholderText('your-composition-name'), {
      target: { value: 'c'.repeat(253) },
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await screen.findByText(
      'Name is too long (at most 252 characters; accented letters, symbols and other scripts count 2 to 4 each)',
    );
    expect(host.coreCalls()).toEqual([]);
  });
});
