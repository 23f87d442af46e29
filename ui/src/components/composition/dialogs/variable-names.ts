import { collectVariableNames } from '../../../lib/placeholders';
import type { CompositionMessage } from '../../../lib/types';

/**
 * The variables the messages use, directly or through blocks, sorted by UTF-16 code units
 * (capitals first): every name that a send can report as missing.
 */
export function variableNames(
  messages: readonly Pick<CompositionMessage, 'content'>[],
  blockContent: (name: string) => string | null,
): string[] {
  const texts: string[] = [];
  for (const message of messages) {
    for (const part of message.content) if (part.type === 'text') texts.push(part.text);
  }
  return collectVariableNames(texts, blockContent).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}
