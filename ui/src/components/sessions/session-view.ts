/**
 * What the session views show, worked out apart from the views: day groups and times in local
 * time, the token texts, the thread items, the request summary and the pending tool call.
 */
import type {
  ChatMessage,
  ChatSessionRow,
  ContentPart,
  ResolvedMessage,
  ToolCall,
} from '../../lib/types';

// Making a formatter is far dearer than using one, and a list formats thousands of times.
const formatters = new Map<string, Intl.DateTimeFormat>();
function formatter(kind: 'day' | 'time', locale: string | undefined): Intl.DateTimeFormat {
  const key = `${kind}|${locale ?? ''}`;
  let made = formatters.get(key);
  if (!made) {
    made = new Intl.DateTimeFormat(
      locale,
      kind === 'day'
        ? { year: 'numeric', month: 'short', day: 'numeric' }
        : { hour: '2-digit', minute: '2-digit' },
    );
    formatters.set(key, made);
  }
  return made;
}

/** The local day of a start time in the user's locale, e.g. "Dec 14, 2026". */
export function dayLabel(startedAt: string, locale?: string): string {
  return formatter('day', locale).format(new Date(startedAt));
}

/** The local time of a start time with two-digit hour and minutes. */
export function startTime(startedAt: string, locale?: string): string {
  return formatter('time', locale).format(new Date(startedAt));
}

export interface DayGroup<T> {
  label: string;
  sessions: T[];
}

/** Sessions (newest first) grouped by their local day, groups in order of first appearance. */
export function groupByDay<T extends Pick<ChatSessionRow, 'started_at'>>(
  sessions: readonly T[],
  locale?: string,
): DayGroup<T>[] {
  const groups: DayGroup<T>[] = [];
  const byLabel = new Map<string, DayGroup<T>>();
  for (const session of sessions) {
    const label = dayLabel(session.started_at, locale);
    let group = byLabel.get(label);
    if (!group) {
      group = { label, sessions: [] };
      byLabel.set(label, group);
      groups.push(group);
    }
    group.sessions.push(session);
  }
  return groups;
}

/** One line of the drawn list: a day label or a session row. */
export type ListLine<T> =
  { kind: 'label'; label: string; first: boolean } | { kind: 'row'; session: T };

/**
 * Heights in pixels of the list's lines at a 16 px root font size (they are set in rem), fixed so
 * that the list can be drawn in part.
 */
export const LINE_HEIGHT = { label: 20, laterLabel: 32, row: 28 } as const;

export function listLines<T>(groups: readonly DayGroup<T>[]): ListLine<T>[] {
  const lines: ListLine<T>[] = [];
  groups.forEach((group, g) => {
    lines.push({ kind: 'label', label: group.label, first: g === 0 });
    for (const session of group.sessions) lines.push({ kind: 'row', session });
  });
  return lines;
}

const lineHeight = (line: ListLine<unknown>) =>
  line.kind === 'row' ? LINE_HEIGHT.row : line.first ? LINE_HEIGHT.label : LINE_HEIGHT.laterLabel;

/** The top of each line and, last, the height of them all. */
export function lineOffsets(lines: readonly ListLine<unknown>[]): number[] {
  const offsets = [0];
  for (const line of lines) offsets.push(offsets[offsets.length - 1] + lineHeight(line));
  return offsets;
}

/**
 * The lines to draw for a view of `height` pixels whose top lies `top` pixels below the list's
 * top, with `spare` lines more on either side: [start, end).
 */
export function visibleRange(
  offsets: readonly number[],
  top: number,
  height: number,
  spare = 10,
): [number, number] {
  const count = offsets.length - 1;
  // The first line whose bottom lies below the view's top.
  let low = 0;
  let high = count;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (offsets[mid + 1] <= top) low = mid + 1;
    else high = mid;
  }
  let end = low;
  while (end < count && offsets[end] < top + height) end++;
  return [Math.max(0, low - spare), Math.min(count, end + spare)];
}

const grouped = (n: number, locale?: string) => n.toLocaleString(locale);

type Totals = Pick<ChatSessionRow, 'total_prompt_tokens' | 'total_completion_tokens'>;

/** The token total of a list row ("1,234 tok"), or null when the row shows none. */
export function rowTokenText(session: Totals, locale?: string): string | null {
  const prompt = session.total_prompt_tokens;
  if (prompt === null || prompt === 0) return null;
  return `${grouped(prompt + (session.total_completion_tokens ?? 0), locale)} tok`;
}

/** The three items of the thread's totals line, or null when the session has no totals. */
export function totalsLine(session: Totals, locale?: string): string[] | null {
  if (session.total_prompt_tokens === null) return null;
  const prompt = session.total_prompt_tokens ?? 0;
  const completion = session.total_completion_tokens ?? 0;
  return [
    `Prompt: ${grouped(prompt, locale)}`,
    `Completion: ${grouped(completion, locale)}`,
    `Total: ${grouped(prompt + completion, locale)}`,
  ];
}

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

/** The request as first sent; an unreadable text gives no messages. */
export function requestMessages(resolvedMessages: string | undefined): ResolvedMessage[] {
  if (resolvedMessages === undefined) return [];
  try {
    const parsed: unknown = JSON.parse(resolvedMessages);
    return Array.isArray(parsed) ? (parsed as ResolvedMessage[]) : [];
  } catch {
    return [];
  }
}

/** A message's content as a list of parts: a single text is one text part. */
export function contentParts(content: ResolvedMessage['content'] | string): ContentPart[] {
  if (typeof content === 'string') return [{ type: 'text', text: content }];
  return Array.isArray(content) ? content : [];
}

/** One-line summary of a request message's content. */
export function contentSummary(content: ResolvedMessage['content'] | string): string {
  if (typeof content === 'string') return content;
  return contentParts(content)
    .map((part) =>
      part?.type === 'text' ? String(part.text) : part?.type === 'image_url' ? '[image]' : '',
    )
    .join(' · ');
}

/** A parsed JSON object of the format sent, or null when none went or it does not parse. */
export function parsedResponseFormat(text: string | null): Record<string, unknown> | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

export function responseFormatName(format: Record<string, unknown>): string {
  const schema = format.json_schema;
  if (schema !== null && typeof schema === 'object' && 'name' in schema) {
    const name = (schema as { name: unknown }).name;
    if (typeof name === 'string') return name;
  }
  return 'json_schema';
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
