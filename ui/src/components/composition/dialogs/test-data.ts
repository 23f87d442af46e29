// Rows for the dialogs' tests.
import type { Block, RagChunk, RagDocument } from '../../../lib/types';

export const block = (name: string, content: string, id = `b-${name}`): Block => ({
  id,
  name,
  content,
  created_at: 't',
  updated_at: 't',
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
