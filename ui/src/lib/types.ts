// Rows as the core returns them: keyed by the database's column names. Flags are 0 or 1.

export interface Block {
  id: string;
  name: string;
  content: string;
  created_at: string;
  updated_at: string;
}

export interface Tool {
  id: string;
  name: string;
  description: string;
  /** JSON text of the parameters schema. */
  parameters: string;
  created_at: string;
  updated_at: string;
}

export interface ResponseFormat {
  id: string;
  name: string;
  /** JSON text of the schema. */
  content: string;
  created_at: string;
  updated_at: string;
}

export interface RagSpace {
  id: string;
  name: string;
  created_at: string;
}

export interface RagDocument {
  id: string;
  space_id: string;
  name: string;
  original_content: string;
  is_chunked: number;
  chunk_size: number | null;
  created_at: string;
}

export interface RagChunk {
  id: string;
  document_id: string;
  position: number;
  content: string;
}

export interface ImageResource {
  id: string;
  name: string;
  filename: string;
  content_hash: string;
  mime_type: string;
  size_bytes: number;
  created_at: string;
}

export interface Csv {
  id: string;
  name: string;
  /** The header row as one CSV record. */
  headers: string;
  created_at: string;
  updated_at: string;
}

export interface CsvRow {
  id: string;
  csv_id: string;
  position: number;
  cells: string;
}

export interface RagSelection {
  composition_id: string;
  rag_space_id: string;
  chunk_id: string;
  position: number;
}

export interface CsvSelection {
  composition_id: string;
  csv_id: string;
  row_id: string;
}

/** How a CSV placeholder renders its rows. */
export type CsvOutputFormat = 'csv' | 'markdown' | 'json';

/** A file picked for the library: its name, the type the web view reports, its bytes. */
export interface PickedImage {
  name: string;
  type: string;
  bytesBase64: string;
}

export interface AddImageResult {
  imageResource: ImageResource;
  /** The library reference of the stored file. */
  url: string;
  /** True when the same bytes were in the library already; nothing was written then. */
  deduplicated: boolean;
}

export interface UnwrappedSchema {
  content: string;
  unwrapped: boolean;
}

export interface Composition {
  id: string;
  name: string;
  model: string;
  temperature: number;
  max_tokens: number | null;
  top_p: number;
  created_at: string;
  updated_at: string;
  response_format: string | null;
}

export type ImageDetail = 'auto' | 'low' | 'high';

export type ContentPart =
  | { type: 'text'; text: string }
  | { type: 'image_url'; image_url: { url: string; detail?: ImageDetail } };

export type MessageRole = 'system' | 'user' | 'assistant';

export interface CompositionMessage {
  id: string;
  composition_id: string;
  position: number;
  role: MessageRole;
  /** Parsed from the stored JSON text. */
  content: ContentPart[];
}

export interface Variable {
  id: string;
  composition_id: string;
  name: string;
  value: string;
}

export interface ToolLink {
  composition_id: string;
  tool_id: string;
  enabled: number;
}

export interface ChatSession {
  id: string;
  composition_id: string;
  model: string;
  resolved_messages: string;
  tools_sent: string | null;
  temperature: number;
  max_tokens: number | null;
  started_at: string;
  completed_at: string | null;
  total_prompt_tokens: number | null;
  total_completion_tokens: number | null;
  response_format_sent: string | null;
}

/** What a session list row shows: a session without its request texts, which may be large. */
export type ChatSessionRow = Pick<
  ChatSession,
  | 'id'
  | 'composition_id'
  | 'model'
  | 'started_at'
  | 'completed_at'
  | 'total_prompt_tokens'
  | 'total_completion_tokens'
>;

export interface ChatMessage {
  id: string;
  session_id: string;
  position: number;
  role: 'assistant' | 'tool';
  content: string | null;
  tool_call_id: string | null;
  tool_name: string | null;
  tool_arguments: string | null;
  is_tool_call: number;
  created_at: string;
  /** Read with maxTextChars: the whole lengths, in characters, of the texts that may come cut. */
  content_chars?: number | null;
  tool_arguments_chars?: number | null;
}

/** One message as resolution gives it: placeholders replaced. */
export interface ResolvedMessage {
  role: MessageRole;
  content: ContentPart[];
}

/** A tool call as the model service sent it. */
export interface ToolCall {
  id: string;
  type: string;
  function: { name: string; arguments: string };
}

/** The observable state of one running send, as the core publishes it. */
export interface SendContextState {
  state: 'sending' | 'tool_call';
  pendingToolCalls: ToolCall[];
  currentToolCallIndex: number;
  messageCount: number;
}

/** Every running send by session id, and the live session ids in the order the sends began. */
export interface SendStateSnapshot {
  sends: Record<string, SendContextState>;
  liveSessions: string[];
}

/** What `send` answers: a refusal for the user, or the session of the send that started. */
export interface SendStart {
  refusal: string | null;
  session: ChatSession | null;
}

/**
 * The open composition as the editor shows it, the way send, export and resolution take it. Plain
 * data: the bridge's messages cannot carry the state's proxies.
 */
export type EditorComposition = {
  composition: Composition;
  messages: ResolvedMessage[];
  variables: { name: string; value: string }[];
  toolLinks: { tool_id: string; enabled: number }[];
};

export interface CompositionExport {
  /** The record as JSON indented by two spaces, ready for the clipboard. */
  text: string;
  record: unknown;
}

export interface Model {
  id: string;
  name: string;
  pricing: unknown;
  context_length: unknown;
}

export interface SyncResult {
  created: string[];
  updated: string[];
  deleted: string[];
  errors: string[];
}

export type ResourceKind =
  'block' | 'tool' | 'response-format' | 'rag' | 'composition' | 'image' | 'csv';

export interface ValidationIssue {
  /** Keys from the document root; list elements by decimal index. Empty: the whole document. */
  path: string[];
  message: string;
  severity: 'error' | 'warning';
}
