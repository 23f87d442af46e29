import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import ConfirmModal from './ConfirmModal.svelte';
import Modal from './Modal.svelte';

const content = createRawSnippet(() => ({ render: () => '<p>Body text</p>' }));

function pressEscape(dialog: HTMLDialogElement) {
  if (dialog.dispatchEvent(new Event('cancel', { cancelable: true }))) dialog.close();
}

describe('Modal', () => {
  it('opens as a dialog labelled by its title, with the content', () => {
    render(Modal, { title: 'New Block', onclose: vi.fn(), children: content });
    const dialog = screen.getByRole('dialog', { name: 'New Block' }) as HTMLDialogElement;
    expect(dialog.open).toBe(true);
    expect(screen.getByText('Body text')).toBeTruthy();
  });

  it('calls onclose on Esc, not on a backdrop click', async () => {
    const onclose = vi.fn();
    render(Modal, { title: 'T', onclose, children: content });
    const dialog = screen.getByRole('dialog') as HTMLDialogElement;
    await fireEvent.click(dialog);
    expect(onclose).not.toHaveBeenCalled();
    pressEscape(dialog);
    expect(onclose).toHaveBeenCalledOnce();
  });

  it('lets Esc close an open insert menu of the dialog only; the next Esc closes the dialog', () => {
    const onclose = vi.fn();
    render(Modal, { title: 'T', onclose, children: content });
    const dialog = screen.getByRole('dialog') as HTMLDialogElement;
    const menu = { hidePopover: vi.fn() };
    let menuOpen = true;
    const find = dialog.querySelector.bind(dialog);
    dialog.querySelector = ((selector: string) =>
      selector.includes(':popover-open') ? (menuOpen ? menu : null) : find(selector)) as never;
    const escape = () => {
      const key = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
      dialog.firstElementChild!.dispatchEvent(key);
      if (!key.defaultPrevented) pressEscape(dialog);
    };
    escape();
    // The web view may still ask the dialog to cancel after the key: that is refused too.
    expect(dialog.dispatchEvent(new Event('cancel', { cancelable: true }))).toBe(false);
    expect(menu.hidePopover).toHaveBeenCalledOnce();
    expect(dialog.open).toBe(true);
    expect(onclose).not.toHaveBeenCalled();
    menuOpen = false;
    escape();
    expect(onclose).toHaveBeenCalledOnce();
  });

  it('is closed by its owner without calling onclose', () => {
    const onclose = vi.fn();
    const { unmount } = render(Modal, { title: 'T', onclose });
    const dialog = screen.getByRole('dialog') as HTMLDialogElement;
    unmount();
    dialog.close();
    expect(onclose).not.toHaveBeenCalled();
  });

  it('takes the wide and fill sizes', () => {
    render(Modal, { title: 'T', onclose: vi.fn(), wide: true, fill: true });
    const box = screen.getByRole('dialog').firstElementChild!;
    expect(box.className).toContain('max-w-3xl');
    expect(box.className).toContain('h-[calc(100vh-5em)]');
  });
});

describe('ConfirmModal', () => {
  function setup(props: Record<string, unknown> = {}) {
    const onconfirm = vi.fn();
    const oncancel = vi.fn();
    render(ConfirmModal, { message: 'Delete block "a"?', onconfirm, oncancel, ...props });
    const dialog = screen.getByRole('alertdialog', { name: 'Delete block "a"?' });
    return { onconfirm, oncancel, dialog: dialog as HTMLDialogElement };
  }

  it('confirms with "Delete" by default, and does not close itself', async () => {
    const { onconfirm, oncancel, dialog } = setup();
    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(onconfirm).toHaveBeenCalledOnce();
    expect(oncancel).not.toHaveBeenCalled();
    expect(dialog.open).toBe(true);
  });

  it('takes its own confirm label', () => {
    setup({ confirmLabel: 'Remove' });
    expect(screen.getByRole('button', { name: 'Remove' })).toBeTruthy();
  });

  it.each([
    ['Cancel', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
    ['the backdrop', () => fireEvent.click(screen.getByRole('button', { name: 'close' }))],
    ['Esc', () => pressEscape(screen.getByRole('alertdialog') as HTMLDialogElement)],
  ])('cancels on %s', async (_how, act) => {
    const { onconfirm, oncancel } = setup();
    await act();
    expect(oncancel).toHaveBeenCalledOnce();
    expect(onconfirm).not.toHaveBeenCalled();
  });
});
