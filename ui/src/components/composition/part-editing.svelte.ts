/**
 * The part editor that is open, if any. It is held here rather than in its message's card, so
 * that the text being typed survives the card: a message removed by an outside edit of the file
 * takes its card away, while its editor stays open and says that the message is gone.
 */
import { store } from '../../lib/store.svelte';
import type { ContentPart } from '../../lib/types';
import { editParts } from './editor-state.svelte';

export interface PartEditing {
  messageId: string;
  index: number;
  /** The part as stored when the editor opened. */
  part: ContentPart;
}

class PartEditor {
  editing = $state<PartEditing | null>(null);
}

export const partEditor = new PartEditor();

export const PART_NOT_FOUND = 'This content part no longer exists';

/** The part as it is stored now: null when its message or the part itself is gone. */
export function storedPart(editing: PartEditing): ContentPart | null {
  const message = store.activeMessages.find((m) => m.id === editing.messageId);
  const part = message?.content[editing.index];
  return part && part.type === editing.part.type ? part : null;
}

/** Replaces the edited part by the saved one, after every earlier change of the message. */
export function savePart(editing: PartEditing, saved: ContentPart): Promise<void> {
  return editParts(editing.messageId, (parts) => {
    const current = parts[editing.index];
    if (!current || current.type !== saved.type) throw new Error(PART_NOT_FOUND);
    return parts.map((part, i) => (i === editing.index ? saved : part));
  });
}
