// Unmounts components rendered by @testing-library/svelte after each test.
import '@testing-library/svelte/vitest';

// jsdom has no modal dialogs: just enough of them for the views (open, close, Esc, backdrop form).
if (!HTMLDialogElement.prototype.showModal) {
  HTMLDialogElement.prototype.showModal = function (this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
  HTMLDialogElement.prototype.close = function (this: HTMLDialogElement, returnValue?: string) {
    if (!this.hasAttribute('open')) return;
    if (returnValue !== undefined) this.returnValue = returnValue;
    this.removeAttribute('open');
    this.dispatchEvent(new Event('close'));
  };
  document.addEventListener(
    'submit',
    (event) => {
      const form = event.target as HTMLFormElement;
      if (form.getAttribute('method') !== 'dialog') return;
      event.preventDefault();
      form.closest('dialog')?.close();
    },
    true,
  );
}

// jsdom fires no "unhandledrejection" at the window: forward Node's, as a browser would. A failure
// that no page handler takes (none calls preventDefault) still fails the run.
process.on('unhandledRejection', (reason, promise) => {
  const event = Object.assign(new Event('unhandledrejection', { cancelable: true }), {
    reason,
    promise,
  });
  window.dispatchEvent(event);
  if (!event.defaultPrevented) throw reason;
});
