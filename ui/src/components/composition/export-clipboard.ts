/**
 * Writes a text to the clipboard that is still being made. The write has to start inside the
 * click: the web view refuses a write once the click is about a second old, and an export that
 * resolves images can take longer. A clipboard item takes the text's promise for that.
 */
export function writeClipboardLater(text: Promise<string>): Promise<void> {
  if (typeof ClipboardItem !== 'undefined' && navigator.clipboard?.write) {
    const blob = text.then((value) => new Blob([value], { type: 'text/plain' }));
    // The item's own failure would hide the reason: the text's failure is reported first.
    const written = navigator.clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
    written.catch(() => {});
    return text.then(() => written);
  }
  return text.then((value) => navigator.clipboard.writeText(value));
}
