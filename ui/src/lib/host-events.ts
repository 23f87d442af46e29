import { listen } from './bridge';

/** Events that the host sends the page, with their payloads. */
export interface HostEvents {
  /** A diagnostic line from the core for the page console. */
  console: { level: 'log' | 'info' | 'warn' | 'error' | 'debug'; message: string };
  /** A background failure or notice to show as a toast. */
  toast: { type: 'error' | 'success' | 'info'; message: string };
  /** Resource files changed on disk and the database follows them: reload the resource lists. */
  'resources-changed': undefined;
  /** Composition files changed on disk: reload the composition list. */
  'compositions-changed': undefined;
  /** The open composition's own file changed on disk. */
  'active-composition-changed': { compositionId: string };
  /** A send's observable state changed or the send ended. */
  'send-state': unknown;
}

export type HostEventName = keyof HostEvents;

/** Typed `listen`: subscribes to one host event; returns the function that unsubscribes. */
export function onHostEvent<K extends HostEventName>(
  name: K,
  handler: (payload: HostEvents[K]) => void,
): () => void {
  return listen(name, handler);
}
