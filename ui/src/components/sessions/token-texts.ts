/** The token totals of a session as its list row and its thread show them. */
import type { ChatSessionRow } from '../../lib/types';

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
