import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../lib/types';
import { indentedJsonAnswer, pendingCall, threadItem } from './thread-items';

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
