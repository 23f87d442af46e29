/**
 * The text of a text area with `text` in place of its selection. Once the menu that chose the
 * text has closed (which hands the focus back to the menu's button), the field gets the focus
 * back with the caret right after the inserted text.
 */
export function replaceSelection(field: HTMLTextAreaElement, value: string, text: string): string {
  const start = field.selectionStart;
  const caret = start + text.length;
  const next = value.slice(0, start) + text + value.slice(field.selectionEnd);
  requestAnimationFrame(() => {
    field.focus();
    field.setSelectionRange(caret, caret);
  });
  return next;
}
