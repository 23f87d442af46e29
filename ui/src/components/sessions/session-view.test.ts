import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../lib/types';
import {
  contentSummary,
  dayLabel,
  groupByDay,
  indentedJsonAnswer,
  lineOffsets,
  listLines,
  parsedResponseFormat,
  pendingCall,
  requestMessages,
  responseFormatName,
  rowTokenText,
  startTime,
  threadItem,
  totalsLine,
  visibleRange,
} from './session-view';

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

describe('drawing the list in part', () => {
  const groups = [
    { label: 'Dec 15, 2026', sessions: Array.from({ length: 100 }, (_, i) => ({ id: `a${i}` })) },
    { label: 'Dec 14, 2026', sessions: Array.from({ length: 100 }, (_, i) => ({ id: `b${i}` })) },
  ];
  const lines = listLines(groups);
  const offsets = lineOffsets(lines);

  it('lays out labels and rows at fixed heights', () => {
    expect(lines).toHaveLength(202);
    expect(lines[0]).toEqual({ kind: 'label', label: 'Dec 15, 2026', first: true });
    expect(lines[101]).toEqual({ kind: 'label', label: 'Dec 14, 2026', first: false });
    // 20 for the first label, 32 for a later one, 28 per row.
    expect(offsets.slice(0, 3)).toEqual([0, 20, 48]);
    expect(offsets.at(-1)).toBe(20 + 32 + 200 * 28);
  });

  it.each([
    [0, 280, 0, 21], // the top: label and ten rows in view, ten spare below
    [20 + 28 * 50, 280, 41, 71], // the middle: rows 50 to 59 in view
    [offsets.at(-1)! - 280, 280, 182, 202], // the bottom
    [0, 0, 0, 10],
  ])('from %s px with %s px in view draws lines [%s, %s)', (top, height, start, end) => {
    expect(visibleRange(offsets, top, height)).toEqual([start, end]);
  });

  it('draws nothing of an empty list', () => {
    expect(visibleRange(lineOffsets([]), 0, 500)).toEqual([0, 0]);
  });
});

describe('token texts', () => {
  it.each([
    [1000, 234, '1,234 tok'],
    [5, null, '5 tok'],
    [0, 50, null], // completed with a prompt total of 0
    [null, null, null], // open session
  ])('a row with prompt %s and completion %s shows %s', (prompt, completion, text) => {
    expect(
      rowTokenText({ total_prompt_tokens: prompt, total_completion_tokens: completion }, EN),
    ).toBe(text);
  });

  it('gives the totals line of three items, or none before completion', () => {
    expect(totalsLine({ total_prompt_tokens: 1200, total_completion_tokens: 34 }, EN)).toEqual([
      'Prompt: 1,200',
      'Completion: 34',
      'Total: 1,234',
    ]);
    expect(totalsLine({ total_prompt_tokens: 0, total_completion_tokens: null }, EN)).toEqual([
      'Prompt: 0',
      'Completion: 0',
      'Total: 0',
    ]);
    expect(totalsLine({ total_prompt_tokens: null, total_completion_tokens: 3 }, EN)).toBeNull();
  });
});

describe('thread items', () => {
  const row = (fields: Partial<ChatMessage>): ChatMessage => ({
    id: 'm',
    session_id: 's',
    position: 0,
    role: 'assistant',
    content: null,
    tool_call_id: null,
    tool_name: null,
    tool_arguments: null,
    is_tool_call: 0,
    created_at: 't',
    ...fields,
  });

  it('shows a call by its arguments, a result as ours, an answer as the assistant', () => {
    expect(
      threadItem(row({ is_tool_call: 1, tool_name: 'get_weather', tool_arguments: '{"a":1}' })),
    ).toEqual({
      id: 'm',
      role: 'assistant',
      content: '{"a":1}',
      ours: false,
      toolName: 'get_weather',
      isToolCall: true,
    });
    const result = threadItem(row({ role: 'tool', content: '', tool_name: 'get_weather' }));
    expect([result.role, result.ours, result.content]).toEqual(['tool', true, '']);
    expect(threadItem(row({ is_tool_call: 1 })).content).toBe('');
    expect(threadItem(row({ content: 'Sunny' })).ours).toBe(false);
  });

  it('indents only answers that are JSON objects or arrays', () => {
    expect(indentedJsonAnswer('{"a":[1]}')).toBe('{\n  "a": [\n    1\n  ]\n}');
    expect(indentedJsonAnswer('[]')).toBe('[]');
    for (const plain of ['42', '"text"', 'null', 'Sunny', '']) {
      expect(indentedJsonAnswer(plain)).toBeNull();
    }
  });
});

describe('request card', () => {
  it('reads the request messages, or none from a text that does not parse', () => {
    expect(requestMessages('[{"role":"user","content":[]}]')).toHaveLength(1);
    expect(requestMessages('not json')).toEqual([]);
    expect(requestMessages('{"role":"user"}')).toEqual([]);
    expect(requestMessages(undefined)).toEqual([]);
  });

  it('summarises parts as text, "[image]" and nothing for other parts', () => {
    expect(
      contentSummary([
        { type: 'text', text: 'Describe' },
        { type: 'image_url', image_url: { url: 'data:image/png;base64,AA' } },
      ]),
    ).toBe('Describe · [image]');
    expect(contentSummary('plain')).toBe('plain');
    expect(contentSummary([{ type: 'audio' } as never, { type: 'text', text: 'x' }])).toBe(' · x');
  });

  it('names the format sent, falling back to "json_schema"', () => {
    const named = parsedResponseFormat('{"type":"json_schema","json_schema":{"name":"weather"}}');
    expect(responseFormatName(named!)).toBe('weather');
    expect(responseFormatName(parsedResponseFormat('{"type":"json_schema"}')!)).toBe('json_schema');
    expect(parsedResponseFormat('[1]')).toBeNull();
    expect(parsedResponseFormat('{broken')).toBeNull();
    expect(parsedResponseFormat(null)).toBeNull();
  });
});

describe('pending call', () => {
  const calls = ['a', 'b', 'c'].map((id) => ({
    id,
    type: 'function',
    function: { name: `f_${id}`, arguments: '{}' },
  }));

  it('is the call at the current index while tool results are awaited', () => {
    const at = (index: number) =>
      pendingCall({ state: 'tool_call', pendingToolCalls: calls, currentToolCallIndex: index });
    expect(at(0)).toEqual({ call: calls[0], index: 0, total: 3 });
    expect(at(2)?.call.id).toBe('c');
    expect(at(3)).toBeNull(); // every call answered: the results are being stored
    expect(
      pendingCall({ state: 'sending', pendingToolCalls: calls, currentToolCallIndex: 0 }),
    ).toBeNull();
    expect(
      pendingCall({ state: 'tool_call', pendingToolCalls: [], currentToolCallIndex: 0 }),
    ).toBeNull();
    expect(pendingCall(undefined)).toBeNull();
  });
});
