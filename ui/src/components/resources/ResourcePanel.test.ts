// The JSON editor's module is most of the page's script: the panel asks for it only once a tab
// whose dialogs edit JSON is in view or about to be, never for the tabs that need none.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { preloadJsonEditor } from '../../lib/json-editor-loader';
import ResourcePanel from './ResourcePanel.svelte';

vi.mock('../../lib/json-editor-loader', () => ({ preloadJsonEditor: vi.fn() }));

const tab = (name: string) => screen.getByRole('tab', { name });

beforeEach(() => vi.mocked(preloadJsonEditor).mockClear());

describe('the JSON editor ahead of its dialogs', () => {
  it('is not asked for while the panel shows its first tab', () => {
    render(ResourcePanel);
    expect(preloadJsonEditor).not.toHaveBeenCalled();
  });

  it.each([
    ['pointerEnter', 'Tools', true],
    ['pointerEnter', 'Response Formats', true],
    ['focus', 'Tools', true],
    ['click', 'Response Formats', true],
    ['pointerEnter', 'Blocks', false],
    ['pointerEnter', 'CSVs', false],
    ['focus', 'RAG', false],
    ['click', 'Images', false],
  ] as const)('%s on the %s tab: asked for, %s', async (event, name, asked) => {
    render(ResourcePanel);
    await fireEvent[event](tab(name));
    expect(vi.mocked(preloadJsonEditor).mock.calls.length > 0).toBe(asked);
  });
});
