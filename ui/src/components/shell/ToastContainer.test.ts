import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toast } from '../../lib/toast.svelte';
import ConfirmModal from '../shared/ConfirmModal.svelte';
import Modal from '../shared/Modal.svelte';
import ToastContainer from './ToastContainer.svelte';

const shownTexts = () =>
  [...document.querySelectorAll('.toast-stack .alert')].map((b) => b.textContent?.trim());
const stackHost = () => document.querySelector('.toast-stack')?.parentElement;

function pressEscape(dialog: HTMLDialogElement) {
  if (dialog.dispatchEvent(new Event('cancel', { cancelable: true }))) dialog.close();
}

describe('ToastContainer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.runAllTimers();
    vi.useRealTimers();
  });

  it('stacks notifications oldest first, coloured by type, and dismisses on click', async () => {
    render(ToastContainer);
    toast.error('Broken');
    toast.success('Saved');
    await tick();
    const shown = screen.getAllByRole('button');
    expect(shown.map((b) => b.textContent?.trim())).toEqual(['Broken', 'Saved']);
    expect(shown[0].classList.contains('alert-error')).toBe(true);
    expect(shown[1].classList.contains('alert-success')).toBe(true);

    await fireEvent.click(screen.getByText('Broken'));
    expect(screen.queryByText('Broken')).toBeNull();
    vi.advanceTimersByTime(3000);
    await tick();
    expect(screen.queryByRole('button')).toBeNull();
  });

  // An open modal dialog leaves everything outside it inert: the stack must sit inside the
  // top-most one to take clicks, and come back when it goes.
  it('follows the top-most open dialog, once and in order', async () => {
    const { container } = render(ToastContainer);
    const home = container.querySelector('div')!;
    toast.error('Broken');
    await tick();
    const onclose = vi.fn();
    const settings = render(Modal, { title: 'Settings', onclose });
    await tick();
    const dialog = screen.getByRole('dialog') as HTMLDialogElement;
    expect(stackHost()).toBe(dialog);

    const oncancel = vi.fn();
    render(ConfirmModal, { message: 'Sure?', onconfirm: vi.fn(), oncancel });
    toast.success('Saved');
    await tick();
    const confirm = screen.getByRole('alertdialog') as HTMLDialogElement;
    expect(stackHost()).toBe(confirm);
    expect(shownTexts()).toEqual(['Broken', 'Saved']);

    // Esc closes the confirmation (which is still mounted): back to the dialog below it.
    pressEscape(confirm);
    await tick();
    expect(oncancel).toHaveBeenCalledOnce();
    expect(stackHost()).toBe(dialog);

    await fireEvent.click(screen.getByText('Broken'));
    expect(shownTexts()).toEqual(['Saved']);
    expect(onclose).not.toHaveBeenCalled();
    expect(dialog.open).toBe(true);

    // The owner removes the dialog with the stack inside: the stack stays, back in its place.
    settings.unmount();
    await tick();
    expect(stackHost()).toBe(home);
    expect(shownTexts()).toEqual(['Saved']);
  });

  it('takes its stack along when it goes while a dialog is open', async () => {
    const view = render(ToastContainer);
    render(Modal, { title: 'Settings', onclose: vi.fn() });
    toast.info('Hello');
    await tick();
    expect(stackHost()).toBe(screen.getByRole('dialog'));
    view.unmount();
    expect(shownTexts()).toEqual([]);
  });
});
