/** The text of a failure: an error's message, or the value as text (the host rejects with plain text). */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * What the toast of an unhandled failure says: the value's `message` when it is set (an empty text
 * counts), else the value as text, else "Unknown error" for null and undefined.
 */
export function unhandledMessage(reason: unknown): string {
  if (reason === null || reason === undefined) return 'Unknown error';
  const message = (reason as { message?: unknown }).message;
  if (message !== null && message !== undefined) return String(message);
  return String(reason);
}
