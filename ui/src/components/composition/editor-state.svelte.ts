/**
 * The composition editor's own rules over the shared state: one queue per message, so that part
 * edits in quick succession build on one another, and the keys that send.
 */
import * as core from '../../lib/core';
import { store } from '../../lib/store.svelte';
import type { ContentPart } from '../../lib/types';

export const MESSAGE_NOT_FOUND = 'Message not found';

// Bookkeeping only, never read by a view.
// eslint-disable-next-line svelte/prefer-svelte-reactivity
const partQueues = new Map<string, Promise<void>>();

/**
 * Stores a change of one message's parts: `build` is given the parts as they stand once every
 * earlier change of that message has ended, so two quick changes never start from the same old
 * list. The new list reaches the store only while the message's composition is still open.
 */
export function editParts(
  messageId: string,
  build: (parts: ContentPart[]) => ContentPart[],
): Promise<void> {
  const previous = partQueues.get(messageId) ?? Promise.resolve();
  const run = previous
    .catch(() => {})
    .then(async () => {
      const message = store.activeMessages.find((m) => m.id === messageId);
      if (!message) throw new Error(MESSAGE_NOT_FOUND);
      const token = store.openToken();
      const parts = build($state.snapshot(message.content) as ContentPart[]);
      await core.updateCompositionMessage(messageId, parts);
      if (store.stillOpen(token)) store.setMessageParts(messageId, parts);
    });
  partQueues.set(messageId, run);
  const forget = () => {
    if (partQueues.get(messageId) === run) partQueues.delete(messageId);
  };
  run.then(forget, forget);
  return run;
}

/** The list with the part at i swapped with its neighbour; unchanged past either end. */
export function movePart(parts: ContentPart[], i: number, by: -1 | 1): ContentPart[] {
  const j = i + by;
  if (i < 0 || j < 0 || i >= parts.length || j >= parts.length) return parts;
  const next = [...parts];
  [next[i], next[j]] = [next[j], next[i]];
  return next;
}

/**
 * What Ctrl+Enter does with a key press: "send"; "swallow" for a held key's repeats (the default
 * action is still prevented, so a text field gets no line break); null for any other press and
 * while an input method composes (its Enter commits the composition).
 */
export function sendShortcut(event: KeyboardEvent): 'send' | 'swallow' | null {
  if (!event.ctrlKey || event.key !== 'Enter') return null;
  if (event.isComposing || event.keyCode === 229) return null;
  return event.repeat ? 'swallow' : 'send';
}
