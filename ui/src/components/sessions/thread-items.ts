/** What the thread shows of its stored messages, and the tool call it waits for. */
import type { ChatMessage, ToolCall } from '../../lib/types';

/** Display record of one stored chat message. */
export interface ThreadItem {
  id: string;
  role: 'assistant' | 'tool';
  content: string;
  ours: boolean;
  toolName: string | null;
  isToolCall: boolean;
  /** True while only the start of a long content has been read (content is that start). */
  partial?: boolean;
  /** A long content as read in parts, which a view may show without joining them. */
  parts?: readonly string[];
}

export function threadItem(row: ChatMessage): ThreadItem {
  const isToolCall = row.is_tool_call === 1;
  return {
    id: row.id,
    role: row.role === 'assistant' ? 'assistant' : 'tool',
    content: (isToolCall ? row.tool_arguments : row.content) ?? '',
    ours: row.role === 'tool' && !isToolCall,
    toolName: row.tool_name,
    isToolCall,
  };
}

/** A final answer that is a JSON object or array, indented by two spaces; else null. */
export function indentedJsonAnswer(content: string): string | null {
  try {
    const value: unknown = JSON.parse(content);
    return value !== null && typeof value === 'object' ? JSON.stringify(value, null, 2) : null;
  } catch {
    return null;
  }
}

/** A tool call's argument text indented by two spaces, or unchanged when it is not JSON. */
export function indentedArguments(text: string): string {
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

interface SendView {
  state: 'sending' | 'tool_call';
  pendingToolCalls: readonly ToolCall[];
  currentToolCallIndex: number;
}

/** The call whose result the user is asked for, with its place in the round; or null. */
export function pendingCall(
  send: SendView | undefined,
): { call: ToolCall; index: number; total: number } | null {
  if (!send || send.state !== 'tool_call') return null;
  const { pendingToolCalls: calls, currentToolCallIndex: index } = send;
  if (calls.length === 0 || index < 0 || index >= calls.length) return null;
  return { call: calls[index], index, total: calls.length };
}
