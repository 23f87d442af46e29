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
  dialog.addEventListener('close', handleClose);
  return {
    update(next: () => void) {
      notify = next;
    },
    destroy() {
      removed = true;
      dialog.removeEventListener('close', handleClose);
      release();
    },
  };
}
