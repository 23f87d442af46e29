import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { dayLabel, groupByDay, startTime } from './session-days';

const EN = 'en-US';
let savedTz: string | undefined;

beforeAll(() => {
  // A zone behind UTC, so that local and UTC days differ around midnight.
  savedTz = process.env.TZ;
  process.env.TZ = 'America/New_York';
});
afterAll(() => {
  process.env.TZ = savedTz;
});

describe('day groups', () => {
  it('groups by the local day, in order of first appearance, keeping the list order', () => {
    const sessions = [
      { id: 'a', started_at: '2026-12-15T14:00:00.000Z' }, // Dec 15, 09:00 local
      { id: 'b', started_at: '2026-12-15T05:30:00.000Z' }, // Dec 15, 00:30 local
      { id: 'c', started_at: '2026-12-15T04:30:00.000Z' }, // Dec 14, 23:30 local, same UTC date
      { id: 'd', started_at: '2026-12-14T12:00:00.000Z' },
    ];
    const groups = groupByDay(sessions, EN);
    expect(groups.map((g) => [g.label, g.sessions.map((s) => s.id)])).toEqual([
      ['Dec 15, 2026', ['a', 'b']],
      ['Dec 14, 2026', ['c', 'd']],
    ]);
    expect(groupByDay([], EN)).toEqual([]);
  });

  it('writes the start as the local day and a two-digit time', () => {
    expect(dayLabel('2026-12-15T04:30:00.000Z', EN)).toBe('Dec 14, 2026');
    expect(startTime('2026-12-15T04:05:00.000Z', EN)).toBe('11:05 PM');
    expect(startTime('2026-12-15T13:05:00.000Z', 'en-GB')).toBe('08:05');
  });
});
