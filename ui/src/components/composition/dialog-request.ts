import type { ResolvedMessage } from '../../lib/types';

/** The dialog the composition panel asks for: from a chip, a toolbar button or the preview. */
export type DialogRequest =
  | { kind: 'variables' }
  | { kind: 'rag'; name: string }
  | { kind: 'csv'; name: string }
  | { kind: 'response-format'; name: string }
  | { kind: 'preview'; messages: ResolvedMessage[] };
