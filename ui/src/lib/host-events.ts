import { listen } from './bridge';
import type { SendStateSnapshot } from './types';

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
  /**
   * A composition's file changed on disk and its rows were made again: compositionId is its new
   * row id. When it is the open composition, the editor reads it again.
   */
  'active-composition-changed': { compositionId: string | null; name: string };
  /** A send's observable state changed, or a send began or ended: the state of every send. */
  'send-state': SendStateSnapshot;
}

export type HostEventName = keyof HostEvents;

/** Typed `listen`: subscribes to one host event; returns the function that unsubscribes. */
export function onHostEvent<K extends HostEventName>(
  name: K,
  handler: (payload: HostEvents[K]) => void,
): () => void {
  return listen(name, handler);
}
