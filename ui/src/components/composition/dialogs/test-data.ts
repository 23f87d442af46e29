// Rows for the dialogs' tests.
import type {
  Block,
  Composition,
  CompositionMessage,
  RagChunk,
  RagDocument,
} from '../../../lib/types';

export const composition = (id: string, name = id): Composition => ({
  id,
  name,
  model: '',
  temperature: 1,
  max_tokens: null,
  top_p: 1,
  created_at: 't',
  updated_at: 't',
  response_format: null,
});

export const block = (name: string, content: string, id = `b-${name}`): Block => ({
  id,
  name,
  content,
  created_at: 't',
  updated_at: 't',
});

export const textMessage = (id: string, ...texts: string[]): CompositionMessage => ({
  id,
  composition_id: 'c',
  position: 0,
  role: 'user',
  content: texts.map((text) => ({ type: 'text', text })),
});

export const ragDocument = (id: string, name: string): RagDocument => ({
  id,
  space_id: 's',
  name,
  original_content: '',
  is_chunked: 1,
  chunk_size: 100,
  created_at: 't',
});

export const ragChunk = (
  id: string,
  documentId: string,
  position: number,
  content: string,
): RagChunk => ({
  id,
  document_id: documentId,
  position,
  content,
});
