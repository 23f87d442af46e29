import { afterEach, describe, expect, it } from 'vitest';
import { installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import type { ChatMessage } from '../../lib/types';
import { HEAD_CHARS, MessageTexts, PART_CHARS } from './message-texts.svelte';

let host: FakeHost;
afterEach(() => host?.restore());

// Characters as the core counts them: "😀" is one, and two UTF-16 units.
const whole = (n: number, mark: string) =>
  Array.from({ length: n }, (_, i) => (i % 1000 === 0 ? mark : 'x'));

function row(id: string, chars: string[], fields: Partial<ChatMessage> = {}): ChatMessage {
  const cut = chars.slice(0, HEAD_CHARS).join('');
  return {
    id,
    session_id: 's',
    position: 0,
    role: 'assistant',
    content: cut,
    content_chars: chars.length,
    tool_call_id: null,
    tool_name: null,
    tool_arguments: null,
    tool_arguments_chars: null,
    is_tool_call: 0,
    created_at: 't',
    ...fields,
  };
}

describe('MessageTexts', () => {
  it('reads the rest of each cut text in parts, one text after another', async () => {
    const answer = whole(HEAD_CHARS + 2 * PART_CHARS + 5, '😀');
    const args = whole(HEAD_CHARS + 3, 'é');
    const texts = { a: answer, b: args } as Record<string, string[]>;
    host = installFakeHost({
      getChatMessageText: ({ messageId, start, count }) =>
        texts[messageId as string]
          .slice(start as number, (start as number) + (count as number))
          .join(''),
    });
    const rows = [
      row('a', answer),
      row('b', [], {
        content: null,
        content_chars: null,
        is_tool_call: 1,
        tool_arguments: args.slice(0, HEAD_CHARS).join(''),
        tool_arguments_chars: args.length,
      }),
      row('short', whole(10, 'y')),
    ];
    const shown = new MessageTexts();
    shown.complete(rows);
    expect(shown.of(rows[0])).toEqual({ parts: [rows[0].content], whole: null });
    expect(shown.of(rows[2])).toBeNull();
    await expect.poll(() => shown.of(rows[1])?.whole).toBe(args.join(''));
    expect(shown.of(rows[0])!.whole).toBe(answer.join(''));
    expect(shown.of(rows[0])!.parts).toHaveLength(4);
    expect(host.calls.map((c) => c.args)).toEqual([
      { messageId: 'a', column: 'content', start: HEAD_CHARS, count: PART_CHARS },
      { messageId: 'a', column: 'content', start: HEAD_CHARS + PART_CHARS, count: PART_CHARS },
      { messageId: 'a', column: 'content', start: HEAD_CHARS + 2 * PART_CHARS, count: PART_CHARS },
      { messageId: 'b', column: 'tool_arguments', start: HEAD_CHARS, count: PART_CHARS },
    ]);
    // Read once: a reload of the same rows reads nothing again.
    shown.complete(rows);
    await new Promise((r) => setTimeout(r, 20));
    expect(host.calls).toHaveLength(4);
  });

  it('stops reading when the thread is gone', async () => {
    const answer = whole(HEAD_CHARS + 3 * PART_CHARS, 'z');
    let stopNow = () => {};
    host = installFakeHost({
      getChatMessageText: ({ start, count }) => {
        stopNow();
        return answer.slice(start as number, (start as number) + (count as number)).join('');
      },
    });
    const shown = new MessageTexts();
    stopNow = () => shown.stop();
    shown.complete([row('a', answer)]);
    await new Promise((r) => setTimeout(r, 20));
    expect(host.calls).toHaveLength(1);
    expect(shown.of(row('a', answer))!.whole).toBeNull();
  });
});
