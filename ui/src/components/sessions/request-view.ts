/** What the request card shows of the request as first sent. */
import type { ContentPart, ResolvedMessage } from '../../lib/types';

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
