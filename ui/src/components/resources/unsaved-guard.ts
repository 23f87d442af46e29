/**
 * Keeps Esc from closing a dialog that holds unsaved text: while the dialog is dirty, Esc asks
 * instead (the owner shows its discard confirmation). Used on an element inside the dialog's
 * content; it watches the enclosing native dialog. Esc inside a dialog nested in this one (the
 * confirmation itself) is left to that dialog.
 */

export interface UnsavedGuard {
  dirty: () => boolean;
  ask: () => void;
  /** False leaves the Esc key to the controls inside the dialog and holds only its "cancel". */
  keys?: boolean;
}

export const DISCARD_MESSAGE = 'Discard unsaved changes?';
export const DISCARD_LABEL = 'Discard';

export function guardUnsaved(node: HTMLElement, initial: UnsavedGuard) {
  let guard = initial;
  const dialog = node.closest('dialog');
  if (!dialog) return {};
  const ours = (target: EventTarget | null) =>
    target instanceof Element && target.closest('dialog') === dialog;

  const onKeydown = (event: KeyboardEvent) => {
    if (guard.keys === false || event.key !== 'Escape') return;
    if (!ours(event.target) || !guard.dirty()) return;
    event.preventDefault();
    event.stopPropagation();
    guard.ask();
  };
  // A close request that comes another way (or where the key's default is not what closes the
  // dialog) still reaches the dialog as "cancel".
  const onCancel = (event: Event) => {
    if (event.target !== dialog || !guard.dirty()) return;
    event.preventDefault();
    guard.ask();
  };
  dialog.addEventListener('keydown', onKeydown, true);
  dialog.addEventListener('cancel', onCancel);
  return {
    update(next: UnsavedGuard) {
      guard = next;
    },
    destroy() {
      dialog.removeEventListener('keydown', onKeydown, true);
      dialog.removeEventListener('cancel', onCancel);
    },
  };
}
