import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { store } from '../../lib/store.svelte';
import { installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import { catchUnhandledRejections } from '../../lib/testing/rejections';
import { composition, textMessage } from '../../lib/testing/rows';
import PartEditorHost from './PartEditorHost.svelte';
import { partEditor } from './part-editing.svelte';

let host: FakeHost;
const failures = catchUnhandledRejections();

beforeEach(() => {
  store.closeComposition();
  store.activeComposition = composition('c');
  store.activeMessages = [textMessage('m', 'stored')];
  partEditor.editing = { messageId: 'm', index: 0, part: { type: 'text', text: 'stored' } };
});
afterEach(() => {
  partEditor.editing = null;
  host?.restore();
});

describe('the open part editor', () => {
  it('keeps the typed text when the stored text changes underneath, and says so', async () => {
    host = installFakeHost({ updateCompositionMessage: () => null });
    render(PartEditorHost);
    const area = screen.getByLabelText('Text') as HTMLTextAreaElement;
    await fireEvent.input(area, { target: { value: 'mine' } });
    store.activeMessages = [textMessage('m', 'changed outside')];
    await waitFor(() => expect(screen.getByText(/The stored text changed/)).toBeTruthy());
    expect(area.value).toBe('mine');
    await fireEvent.click(screen.getByText('Save'));
    await waitFor(() => expect(partEditor.editing).toBeNull());
    expect(store.activeMessages[0].content).toEqual([{ type: 'text', text: 'mine' }]);
  });

  it('stays open with the text and the reason when the message is gone', async () => {
    host = installFakeHost({
      updateCompositionMessage: () => {
        throw 'Message not found';
      },
    });
    render(PartEditorHost);
    const area = screen.getByLabelText('Text') as HTMLTextAreaElement;
    await fireEvent.input(area, { target: { value: 'mine' } });
    await fireEvent.click(screen.getByText('Save'));
    await waitFor(() => expect(screen.getByText('Message not found')).toBeTruthy());
    expect(partEditor.editing).not.toBeNull();
    expect(area.value).toBe('mine');
    await waitFor(() => expect(failures).toEqual(['Message not found']));
    // Gone from the store as well: the editor says so before any save.
    store.activeMessages = [];
    await waitFor(() =>
      expect(screen.getByText(/no longer exists in the composition/)).toBeTruthy(),
    );
    expect(area.value).toBe('mine');
  });
});
