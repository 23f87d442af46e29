// The tool and response-format dialogs open only once the JSON editor's module has loaded, with
// their editor in place from the moment they show; a failed load opens the dialog with its text.
// Each load of the module here waits for the test to settle it (a failed one is tried again).
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { store } from '../../lib/store.svelte';
import { installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import ResponseFormatList from './ResponseFormatList.svelte';
import ToolList from './ToolList.svelte';

const loads = vi.hoisted(() => [] as { resolve: () => void; reject: (e: Error) => void }[]);

vi.mock('vanilla-jsoneditor', async () => {
  await new Promise<void>((resolve, reject) => loads.push({ resolve, reject }));
  return {
    createJSONEditor: ({ target }: { target: HTMLElement }) => {
      target.append(Object.assign(document.createElement('div'), { className: 'jse-main' }));
      return { set: () => {}, destroy: async () => {} };
    },
  };
});

// What the page shows between tasks (where a browser paints) while a dialog is open: whether its
// editor, or the failure text, was already in it. A dialog that shows before its editor leaves a
// state without one.
const seen: { editor: boolean; failure: boolean }[] = [];
let watching: ReturnType<typeof setTimeout> | undefined;
function watch() {
  const dialog = document.querySelector('dialog[open]');
  if (dialog)
    seen.push({
      editor: dialog.querySelector('.jse-main') !== null,
      failure: dialog.querySelector('[role=alert]') !== null,
    });
  watching = setTimeout(watch, 0);
}

let host: FakeHost;
beforeEach(() => {
  seen.length = 0;
  store.tools = [];
  store.responseFormats = [];
  host = installFakeHost();
  watch();
});
afterEach(() => {
  clearTimeout(watching);
  host.restore();
});

const dialogs = () => document.querySelectorAll('dialog[open]');
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('a JSON dialog opened from its list', () => {
  // The failure first: a loaded module stays loaded for the rest of the file.
  it('opens one dialog for two presses once the load fails, with its text, and loads again at the next press', async () => {
    render(ToolList);
    await fireEvent.click(screen.getByText('+ New Tool'));
    await fireEvent.click(screen.getByText('+ New Tool'));
    await settled();
    expect(loads).toHaveLength(1);
    expect(dialogs()).toHaveLength(0);

    loads[0].reject(new Error('the chunk is missing'));
    await waitFor(() => expect(dialogs()).toHaveLength(1));
    expect(screen.getByRole('alert').textContent).toMatch(
      /^The JSON editor could not be loaded: ./,
    );
    expect(screen.getByRole('heading').textContent).toBe('New Tool');
    await settled();
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.every((state) => state.failure)).toBe(true);

    await fireEvent.click(screen.getByText('Cancel'));
    expect(dialogs()).toHaveLength(0);
    seen.length = 0;
    await fireEvent.click(screen.getByText('+ New Tool'));
    await settled();
    expect(loads).toHaveLength(2);
    expect(dialogs()).toHaveLength(0);
    loads[1].resolve();
    await waitFor(() => expect(dialogs()).toHaveLength(1));
    expect(screen.queryByRole('alert')).toBeNull();
    await settled();
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.every((state) => state.editor)).toBe(true);
  });

  it('opens at once, editor and all, once the module is there', async () => {
    render(ResponseFormatList);
    await fireEvent.click(screen.getByText('+ New Response Format'));
    await tick();
    expect(dialogs()).toHaveLength(1);
    expect(screen.getByRole('heading').textContent).toBe('New Response Format');
    expect(dialogs()[0].querySelector('.jse-main')).not.toBeNull();
    expect(loads).toHaveLength(2);
  });
});
