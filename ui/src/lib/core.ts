/**
 * Every call of the application core, under its own name: "plugin:core|<functionName>" with one
 * argument object whose members are the function's parameters in lowerCamelCase. Rows come back
 * keyed by column name. Each call rejects with the core's plain text.
 */
import { invoke } from './bridge';
import type {
  Block,
  ChatMessage,
  ChatSession,
  Composition,
  CompositionExport,
  CompositionMessage,
  Csv,
  EditorComposition,
  ImageResource,
  Model,
  RagSpace,
  ResolvedMessage,
  ResourceKind,
  ResponseFormat,
  SendStart,
  SendStateSnapshot,
  SyncResult,
  Tool,
  ToolLink,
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
export const getChatSession = (sessionId: string): Promise<ChatSession | null> =>
  core('getChatSession', { sessionId });
export const getChatMessages = (sessionId: string): Promise<ChatMessage[]> =>
  core('getChatMessages', { sessionId });
