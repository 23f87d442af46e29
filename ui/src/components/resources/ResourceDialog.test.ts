// The frame of the library's create and edit dialogs: the discard question on each way out, the
// guard against a second press, and the name field; and the check of a new name it is used with.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import ResourceDialog from './ResourceDialog.svelte';
import { checkNewName } from './new-name';

let host: FakeHost | undefined;
afterEach(() => host?.restore());

const dialog = () => screen.getByRole('dialog', { name: 'New Thing' }) as HTMLDialogElement;
const question = () => screen.queryByText('Discard unsaved changes?');

function open(props: Record<string, unknown> = {}) {
  const onclose = vi.fn();
  render(ResourceDialog, {
    title: 'New Thing',
    onclose,
    nameField: { legend: 'Name', placeholder: 'your-name' },
    primaryLabel: 'Create',
    onprimary: async () => {},
    ...props,
  });
  return onclose;
}

// Esc as the web view delivers it: the key to the focused control, then, unless a handler took
// the key, the dialog's close request.
function pressEscape() {
  const key = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
  screen.getByPlaceholderText('your-name').dispatchEvent(key);
  if (key.defaultPrevented) return { keyTaken: true };
  if (dialog().dispatchEvent(new Event('cancel', { cancelable: true }))) dialog().close();
  return { keyTaken: false };
}

describe('leaving the dialog', () => {
  it.each([
    { way: 'Cancel', holdEscape: false },
    { way: 'Esc', holdEscape: false },
    { way: 'Esc', holdEscape: true },
  ])('by $way (Esc held: $holdEscape): closes at once when clean', async ({ way, holdEscape }) => {
    const onclose = open({ dirty: () => false, holdEscape });
    if (way === 'Cancel') await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    else expect(pressEscape().keyTaken).toBe(false);
    expect(onclose).toHaveBeenCalledOnce();
    expect(question()).toBeNull();
  });

  it.each([
    { way: 'Cancel', holdEscape: false, keyTaken: false },
    { way: 'Esc', holdEscape: false, keyTaken: false },
    { way: 'Esc', holdEscape: true, keyTaken: true },
  ])(
    'by $way (Esc held: $holdEscape): asks first with typed work, and keeps it on Cancel',
    async ({ way, holdEscape, keyTaken }) => {
      const onclose = open({ dirty: () => true, holdEscape });
      if (way === 'Cancel') await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
      else expect(pressEscape().keyTaken).toBe(keyTaken);
      await waitFor(() => expect(question()).toBeTruthy());
      expect(dialog().open).toBe(true);
      const confirm = screen.getByRole('alertdialog');
      await fireEvent.click(within(confirm).getByRole('button', { name: 'Cancel' }));
      expect(question()).toBeNull();
      expect(onclose).not.toHaveBeenCalled();
      await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
      await fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
      expect(onclose).toHaveBeenCalledOnce();
    },
  );
});

describe('the primary button', () => {
  it.each([false, true])(
    'runs its action once while a press is out (shown disabled: %s)',
    async (disableWhileBusy) => {
      let finish = () => {};
      const onprimary = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
      open({ onprimary, disableWhileBusy });
      const button = screen.getByRole('button', { name: 'Create' }) as HTMLButtonElement;
      await fireEvent.click(button);
      await fireEvent.click(button);
      expect(onprimary).toHaveBeenCalledOnce();
      expect(button.disabled).toBe(disableWhileBusy);
      finish();
      await waitFor(() => expect(button.disabled).toBe(false));
      await fireEvent.click(button);
      expect(onprimary).toHaveBeenCalledTimes(2);
    },
  );
});

describe('the name field', () => {
  it.each([
    { verbatim: false, typed: ' My Notes! ', shown: '-my-notes-' },
    { verbatim: true, typed: ' My Notes! ', shown: ' My Notes! ' },
  ])('keeps "$typed" as "$shown" (verbatim: $verbatim)', async ({ verbatim, typed, shown }) => {
    open({ nameField: { legend: 'Name', placeholder: 'your-name', verbatim } });
    const field = screen.getByPlaceholderText('your-name') as HTMLInputElement;
    await fireEvent.input(field, { target: { value: typed } });
    expect(field.value).toBe(shown);
  });
});

describe('checkNewName', () => {
  it.each([
    { typed: '---', result: { refusal: 'Name is required' }, asked: [] },
    { typed: '-kb-', result: { name: 'kb' }, asked: ['kb'] },
    { typed: 'taken', result: { refusal: 'Name already in use' }, asked: ['taken'] },
    {
      typed: 'n'.repeat(253),
      result: {
        refusal:
          'Name is too long (at most 252 characters; accented letters, symbols and other scripts count 2 to 4 each)',
      },
      asked: [],
    },
  ])('"$typed" gives $result', async ({ typed, result, asked }) => {
    host = installFakeHost({ isNameAvailable: ({ name }) => name !== 'taken' });
    expect(await checkNewName(typed, '.md')).toEqual(result);
    expect(host.calls.map((call) => call.args.name)).toEqual(asked);
  });
});
