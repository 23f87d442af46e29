/**
 * The modal dialogs that are open, in the order they were shown. The last one is the only part
 * of the page that takes input; views that must stay clickable above it (the notification
 * stack) place themselves inside it.
 */

class ModalLayer {
  #open = $state.raw<HTMLDialogElement[]>([]);

  /** The dialog shown last and still open, or undefined when none is open. */
  get top(): HTMLDialogElement | undefined {
    return this.#open.at(-1);
  }

  /**
   * Shows the dialog as modal and keeps it in the layer until it closes; the returned function
   * takes it out earlier (its owner removes it without closing it).
   */
  show(dialog: HTMLDialogElement): () => void {
    dialog.showModal();
    this.#open = [...this.#open, dialog];
    const release = () => {
      dialog.removeEventListener('close', release);
      this.#open = this.#open.filter((open) => open !== dialog);
    };
    dialog.addEventListener('close', release);
    return release;
  }
}

export const modalLayer = new ModalLayer();

/**
 * Svelte action for a dialog component: shows the dialog in the layer while it is mounted and
 * calls onUserClose when the user closes it (Esc, the backdrop). A close that follows the owner's
 * removal of the dialog is not the user's, so it calls nothing.
 */
export function modalDialog(dialog: HTMLDialogElement, onUserClose: () => void) {
  let notify = onUserClose;
  let removed = false;
  const release = modalLayer.show(dialog);
  const handleClose = () => {
    if (!removed) notify();
  };
  // Esc while a menu of the dialog is open (an insert menu) closes that menu only: the web view
  // would close the dialog with it, and the text typed in the dialog with the dialog.
  let menuClosed = false;
  const handleKey = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    const menu = openMenu(dialog);
    menuClosed = menu !== null;
    if (!menu) return;
    event.preventDefault();
    menu.hidePopover();
  };
  const handleCancel = (event: Event) => {
    if (menuClosed) event.preventDefault();
    menuClosed = false;
  };
  dialog.addEventListener('close', handleClose);
  dialog.addEventListener('keydown', handleKey, true);
  dialog.addEventListener('cancel', handleCancel);
  return {
    update(next: () => void) {
      notify = next;
    },
    destroy() {
      removed = true;
      dialog.removeEventListener('close', handleClose);
      dialog.removeEventListener('keydown', handleKey, true);
      dialog.removeEventListener('cancel', handleCancel);
      release();
    },
  };
}

/** The open light-dismiss popover inside the dialog, if any (the notification stack is not one). */
function openMenu(dialog: HTMLDialogElement): HTMLElement | null {
  try {
    return dialog.querySelector<HTMLElement>('[popover="auto"]:popover-open');
  } catch {
    // A document without popovers does not know the selector.
    return null;
  }
}
