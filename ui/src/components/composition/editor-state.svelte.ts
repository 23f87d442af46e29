/**
 * The composition editor's own rules over the shared state: which composition is open, and
 * whether an answer that arrives late still belongs to it; one queue per message, so that part
 * edits in quick succession build on one another.
 */
import * as core from '../../lib/core';
import { errorMessage } from '../../lib/errors';
import { store } from '../../lib/store.svelte';
import type { Composition, ContentPart } from '../../lib/types';

class EditorState {
  /** The last selection's failure, shown above the selector until a selection succeeds. */
  selectionError = $state<string | null>(null);
  /** Counts selections started, so that an older one's answers are dropped. */
  selections = 0;
  /** Counts the changes of the open composition (select, create, delete); see `stillOpen`. */
  opened = 0;
}

export const editorState = new EditorState();

/** What an action remembers when it starts, to know later whether its answer still applies. */
export interface OpenToken {
  compositionId: string;
  opened: number;
}

export function openToken(): OpenToken | null {
  const open = store.activeComposition;
  return open ? { compositionId: open.id, opened: editorState.opened } : null;
}

/** True while the composition the token was taken for is still the open one, not reopened since. */
export function stillOpen(token: OpenToken | null): boolean {
  return (
    token !== null &&
    token.opened === editorState.opened &&
    store.activeComposition?.id === token.compositionId
  );
}

/**
 * Opens the composition of that id: its three lists are read together and the four cells are set
 * together once all have come, so the editor never shows one composition with another's lists.
 * A later selection wins over this one's answers; a failure keeps the composition open before.
 */
export async function selectComposition(id: string): Promise<void> {
  const entry = store.compositions.find((composition) => composition.id === id);
  if (!entry) return;
  const selection = ++editorState.selections;
  editorState.selectionError = null;
  const target: Composition = { ...$state.snapshot(entry) };
  try {
    const [messages, variables, toolLinks] = await Promise.all([
      core.getCompositionMessages(id),
      core.getVariables(id),
      core.getCompositionToolLinks(id),
    ]);
    if (selection !== editorState.selections) return;
    editorState.opened++;
    store.activeComposition = target;
    store.activeMessages = messages;
    store.activeVariables = variables;
    store.activeToolLinks = toolLinks;
  } catch (e) {
    if (selection !== editorState.selections) return;
    editorState.selectionError = errorMessage(e);
  }
}

/** No composition open; a selection still under way is dropped. */
export function closeComposition(): void {
  editorState.selections++;
  editorState.opened++;
  store.activeComposition = null;
  store.activeMessages = [];
  store.activeVariables = [];
  store.activeToolLinks = [];
}

/** Gives the open composition and its entry in the list the same changed fields. */
export function applyCompositionChanges(compositionId: string, changes: Partial<Composition>) {
  if (store.activeComposition?.id === compositionId) {
    store.activeComposition = { ...store.activeComposition, ...changes };
  }
  store.compositions = store.compositions.map((entry) =>
    entry.id === compositionId ? { ...entry, ...changes } : entry,
  );
}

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
      const token = openToken();
      const parts = build($state.snapshot(message.content) as ContentPart[]);
      await core.updateCompositionMessage(messageId, parts);
      if (!stillOpen(token)) return;
      store.activeMessages = store.activeMessages.map((m) =>
        m.id === messageId ? { ...m, content: parts } : m,
      );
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
