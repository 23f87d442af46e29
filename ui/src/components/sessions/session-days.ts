/** The days and times of session starts, in local time and the user's locale. */
import type { ChatSessionRow } from '../../lib/types';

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
