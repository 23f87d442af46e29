/**
 * Every call of the application core, under its own name: "plugin:core|<functionName>" with one
 * argument object whose members are the function's parameters in lowerCamelCase. Rows come back
 * keyed by column name. Each call rejects with the core's plain text.
 */
import { invoke } from './bridge';
import type {
  Block,
  ChatMessage,
  AddImageResult,
  ChatSession,
  ChatSessionRow,
  Composition,
  CompositionExport,
  CompositionMessage,
  ContentPart,
  Csv,
  CsvOutputFormat,
  CsvRow,
  CsvSelection,
  EditorComposition,
  ImageResource,
  MessageRole,
  Model,
  PickedImage,
  RagChunk,
  RagDocument,
  RagSelection,
  RagSpace,
  ResolvedMessage,
  ResourceKind,
  ResponseFormat,
  SendStart,
  SendStateSnapshot,
  SyncResult,
  Tool,
  ToolLink,
  UnwrappedSchema,
  Variable,
} from './types';

function core<T>(functionName: string, args?: Record<string, unknown>): Promise<T> {
  return invoke<T>(`plugin:core|${functionName}`, args);
}

// Database and settings
export const initDb = (): Promise<void> => core('initDb');
export const getSetting = (key: string): Promise<string | null> => core('getSetting', { key });
export const setSetting = (key: string, value: string | null): Promise<void> =>
  core('setSetting', { key, value });
/** A response-format text with a {name, schema} envelope taken off, when it had one. */
export const unwrapSchemaEnvelope = (text: string): Promise<UnwrappedSchema> =>
  core('unwrapSchemaEnvelope', { text });

// Data folder, reconciliation and watching
export const ensureDirectories = (): Promise<void> => core('ensureDirectories');
export const migrateToFilesystem = (): Promise<void> => core('migrateToFilesystem');
export const syncAll = (): Promise<SyncResult> => core('syncAll');
export const startWatching = (): Promise<void> => core('startWatching');
export const stopWatching = (): Promise<void> => core('stopWatching');
export const getResourceDir = (kind: ResourceKind): Promise<string> =>
  core('getResourceDir', { kind });
export const resolveImageUrl = (url: string): Promise<string> => core('resolveImageUrl', { url });

// Resource lists, newest first
export const getBlocks = (): Promise<Block[]> => core('getBlocks');
export const getTools = (): Promise<Tool[]> => core('getTools');
export const getResponseFormats = (): Promise<ResponseFormat[]> => core('getResponseFormats');
export const getRagSpaces = (): Promise<RagSpace[]> => core('getRagSpaces');
export const getImages = (): Promise<ImageResource[]> => core('getImages');
export const getCsvs = (): Promise<Csv[]> => core('getCsvs');

// Compositions and their children
export const getCompositions = (): Promise<Composition[]> => core('getCompositions');
export const getCompositionById = (id: string): Promise<Composition | null> =>
  core('getCompositionById', { id });
export const getCompositionMessages = (compositionId: string): Promise<CompositionMessage[]> =>
  core('getCompositionMessages', { compositionId });
export const getVariables = (compositionId: string): Promise<Variable[]> =>
  core('getVariables', { compositionId });
export const getCompositionToolLinks = (compositionId: string): Promise<ToolLink[]> =>
  core('getCompositionToolLinks', { compositionId });

// Resolution, sends and export of the open composition
type ResolveInput = Pick<EditorComposition, 'messages' | 'variables'> & {
  compositionId: string | null;
};
export const resolveComposition = (input: ResolveInput): Promise<ResolvedMessage[]> =>
  core('resolveComposition', input);
/** The names of the variables the composition needs that have no value. */
export const validateVariables = (input: ResolveInput): Promise<string[]> =>
  core('validateVariables', input);
export const send = (input: EditorComposition): Promise<SendStart> => core('send', input);
export const abort = (sessionId: string): Promise<void> => core('abort', { sessionId });
export const handleToolResponse = (sessionId: string, index: number, text: string): Promise<void> =>
  core('handleToolResponse', { sessionId, index, text });
export const getSendState = (): Promise<SendStateSnapshot> => core('getSendState');
export const exportComposition = (input: EditorComposition): Promise<CompositionExport> =>
  core('exportComposition', input);

// Models and chat history
export const fetchModels = (): Promise<Model[]> => core('fetchModels');
export const getChatSessions = (compositionId: string): Promise<ChatSession[]> =>
  core('getChatSessions', { compositionId });
/** The sessions of a composition, newest first, with only the columns a list row shows. */
export const getChatSessionList = (compositionId: string): Promise<ChatSessionRow[]> =>
  core('getChatSessionList', { compositionId });
export const getChatSession = (sessionId: string): Promise<ChatSession | null> =>
  core('getChatSession', { sessionId });
/**
 * The messages of a session, position ascending. With maxTextChars each content and tool_arguments
 * comes cut to its first so many characters (code points), its whole length beside it in
 * content_chars and tool_arguments_chars; getChatMessageText reads the rest.
 */
export const getChatMessages = (sessionId: string, maxTextChars?: number): Promise<ChatMessage[]> =>
  core('getChatMessages', maxTextChars === undefined ? { sessionId } : { sessionId, maxTextChars });
/** Up to `count` characters of a message's text from character `start`; null when it has none. */
export const getChatMessageText = (
  messageId: string,
  column: 'content' | 'tool_arguments',
  start: number,
  count: number,
): Promise<string | null> => core('getChatMessageText', { messageId, column, start, count });

// Names: one name space across every resource kind; compositions have their own
export const isNameAvailable = (name: string): Promise<boolean> =>
  core('isNameAvailable', { name });
export const isCompositionNameAvailable = (name: string): Promise<boolean> =>
  core('isCompositionNameAvailable', { name });

// Blocks, tools and response formats: file first, then the row
export const createBlock = (name: string, content = ''): Promise<Block> =>
  core('createBlock', { name, content });
export const updateBlock = (id: string, content: string): Promise<void> =>
  core('updateBlock', { id, content });
export const deleteBlock = (id: string): Promise<void> => core('deleteBlock', { id });
export const createTool = (name: string, description: string, parameters: string): Promise<Tool> =>
  core('createTool', { name, description, parameters });
export const updateTool = (id: string, description: string, parameters: string): Promise<void> =>
  core('updateTool', { id, description, parameters });
export const deleteTool = (id: string): Promise<void> => core('deleteTool', { id });
export const createResponseFormat = (name: string, content: string): Promise<ResponseFormat> =>
  core('createResponseFormat', { name, content });
export const updateResponseFormat = (id: string, content: string): Promise<void> =>
  core('updateResponseFormat', { id, content });
export const deleteResponseFormat = (id: string): Promise<void> =>
  core('deleteResponseFormat', { id });

// RAG spaces, documents and chunks
export const createRagSpace = (name: string): Promise<RagSpace> => core('createRagSpace', { name });
export const deleteRagSpace = (id: string): Promise<void> => core('deleteRagSpace', { id });
export const getRagDocuments = (spaceId: string): Promise<RagDocument[]> =>
  core('getRagDocuments', { spaceId });
export const getRagChunks = (documentId: string): Promise<RagChunk[]> =>
  core('getRagChunks', { documentId });
export interface NewRagDocument {
  spaceId: string;
  name: string;
  content: string;
  chunked: boolean;
  /** The content cut into chunks, or the whole content as one when not chunked. */
  chunks: string[];
  chunkSize?: number;
}
export const createRagDocument = (document: NewRagDocument): Promise<RagDocument> =>
  core('createRagDocument', { ...document });
export const deleteRagDocument = (id: string): Promise<void> => core('deleteRagDocument', { id });
/** The chunks of a text, cut by the same function that cuts documents taken from their files. */
export const chunkText = (text: string, size: number): Promise<string[]> =>
  core('chunkText', { text, size });

// Images
export const addImage = (file: PickedImage): Promise<AddImageResult> => core('addImage', { file });
export const deleteImage = (id: string): Promise<void> => core('deleteImage', { id });

// CSV tables: headers and rows as lists of texts
export const getCsvRows = (csvId: string): Promise<CsvRow[]> => core('getCsvRows', { csvId });
/**
 * The rows of a table as [id, cells record text] pairs by position. They arrive as one JSON text,
 * which crosses the bridge far faster than a list of 100,000 lists.
 */
export const getCsvRowCells = async (csvId: string): Promise<[string, string][]> =>
  JSON.parse(await core<string>('getCsvRowCells', { csvId })) as [string, string][];
// Rows (and row ids) go as one JSON text each: the bridge's relay copies a list of 100,000 lists
// one by one (about a second), one text in a tenth of that.
export const createCsv = (name: string, headers: string[], rows: string[][]): Promise<Csv> =>
  core('createCsv', { name, headers, rowsJson: JSON.stringify(rows) });
/**
 * Rewrites a table. With rowIds (one per row: the id it was loaded with, or null for a new row)
 * each row keeps its own id and the compositions' choice of it; without them rows go by position.
 */
export const updateCsv = (
  id: string,
  headers: string[],
  rows: string[][],
  rowIds?: (string | null)[],
): Promise<void> =>
  core(
    'updateCsv',
    rowIds
      ? { id, headers, rowsJson: JSON.stringify(rows), rowIdsJson: JSON.stringify(rowIds) }
      : { id, headers, rowsJson: JSON.stringify(rows) },
  );
export const deleteCsv = (id: string): Promise<void> => core('deleteCsv', { id });

// Compositions: stored at once, written to their file shortly after the last change
export const createComposition = (name: string, model = ''): Promise<Composition> =>
  core('createComposition', { name, model });
export type CompositionChanges = Partial<
  Pick<Composition, 'model' | 'temperature' | 'max_tokens' | 'top_p' | 'response_format'>
>;
export const updateComposition = (
  compositionId: string,
  changes: CompositionChanges,
): Promise<void> => core('updateComposition', { compositionId, changes });
export const deleteComposition = (compositionId: string): Promise<void> =>
  core('deleteComposition', { compositionId });
export const createCompositionMessage = (
  compositionId: string,
  role: MessageRole,
  parts?: ContentPart[],
): Promise<CompositionMessage> =>
  core(
    'createCompositionMessage',
    parts ? { compositionId, role, parts } : { compositionId, role },
  );
export const updateCompositionMessage = (messageId: string, parts: ContentPart[]): Promise<void> =>
  core('updateCompositionMessage', { messageId, parts });
export const deleteCompositionMessage = (messageId: string): Promise<void> =>
  core('deleteCompositionMessage', { messageId });
export const setToolLink = (
  compositionId: string,
  toolId: string,
  enabled: boolean,
): Promise<void> => core('setToolLink', { compositionId, toolId, enabled });
export const upsertVariable = (
  compositionId: string,
  name: string,
  value: string,
): Promise<Variable> => core('upsertVariable', { compositionId, name, value });

// What a composition takes of a RAG space or CSV table; no rows stored means all of it
export const getCompositionRagSelections = (
  compositionId: string,
  ragSpaceId: string,
): Promise<RagSelection[]> => core('getCompositionRagSelections', { compositionId, ragSpaceId });
export const setCompositionRagSelections = (
  compositionId: string,
  ragSpaceId: string,
  chunkIds: string[],
): Promise<void> => core('setCompositionRagSelections', { compositionId, ragSpaceId, chunkIds });
export const getCompositionCsvSelections = (
  compositionId: string,
  csvId: string,
): Promise<CsvSelection[]> => core('getCompositionCsvSelections', { compositionId, csvId });
export const setCompositionCsvSelections = (
  compositionId: string,
  csvId: string,
  rowIds: string[],
): Promise<void> => core('setCompositionCsvSelections', { compositionId, csvId, rowIds });
export const getCompositionCsvFormat = (
  compositionId: string,
  csvId: string,
): Promise<CsvOutputFormat | null> => core('getCompositionCsvFormat', { compositionId, csvId });
export const setCompositionCsvFormat = (
  compositionId: string,
  csvId: string,
  format: CsvOutputFormat,
): Promise<void> => core('setCompositionCsvFormat', { compositionId, csvId, format });

/** The chunk ids a composition takes of a space, in stored order; empty means every chunk. */
export const selectedChunkIds = async (compositionId: string, ragSpaceId: string) =>
  (await getCompositionRagSelections(compositionId, ragSpaceId)).map((row) => row.chunk_id);
/** The row ids a composition takes of a table; empty means every row. */
export const selectedRowIds = async (compositionId: string, csvId: string) =>
  (await getCompositionCsvSelections(compositionId, csvId)).map((row) => row.row_id);
