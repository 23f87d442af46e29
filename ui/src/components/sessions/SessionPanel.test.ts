import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { sendController } from '../../lib/send-controller.svelte';
import { store } from '../../lib/store.svelte';
import { installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import type { ChatMessage, ChatSession, Composition, SendContextState } from '../../lib/types';
import SessionPanel from './SessionPanel.svelte';

let host: FakeHost;

const composition = (id: string) => ({ id, name: id }) as unknown as Composition;

function session(id: string, fields: Partial<ChatSession> = {}): ChatSession {
  return {
    id,
    composition_id: 'c1',
    model: 'openai/gpt-4o-mini',
    resolved_messages: '[{"role":"user","content":[{"type":"text","text":"Hello"}]}]',
    tools_sent: null,
    temperature: 0.7,
    max_tokens: null,
    started_at: '2026-12-15T14:00:00.000Z',
    completed_at: null,
    total_prompt_tokens: null,
    total_completion_tokens: null,
    response_format_sent: null,
    ...fields,
  };
}

/** A promise and the functions that settle it, for answers that come when a test says. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const calls = ['a', 'b', 'c'].map((id) => ({
  id: `call_${id}`,
  type: 'function',
  function: { name: 'get_weather', arguments: `{"city":"${id}"}` },
}));

function running(id: string, state: Partial<SendContextState>, live: string[] = [id]) {
  sendController.apply({
    sends: Object.fromEntries(
      live.map((s) => [
        s,
        {
          state: 'sending',
          pendingToolCalls: [],
          currentToolCallIndex: 0,
          messageCount: 0,
          ...(s === id ? state : {}),
        },
      ]),
    ),
    liveSessions: live,
  });
}
const ended = () => sendController.apply({ sends: {}, liveSessions: [] });
const count = (name: string) => host.coreCalls().filter((c) => c === name).length;

beforeEach(() => {
  host = installFakeHost({
    getChatSessionList: () => [],
    getChatMessages: () => [],
    getChatSession: ({ sessionId }) => session(sessionId as string),
    handleToolResponse: () => null,
    abort: () => null,
  });
  ended();
  store.activeSession = null;
  store.activeComposition = composition('c1');
});

afterEach(() => {
  host.restore();
  ended();
  store.activeSession = null;
  store.activeComposition = null;
});

describe('SessionList', () => {
  it('shows the heading and "No sessions yet", and "Select a composition" with none active', async () => {
    render(SessionPanel);
    expect(screen.getByText('Past Sessions')).toBeTruthy();
    expect(screen.getByText('No sessions yet')).toBeTruthy();
    store.activeComposition = null;
    expect(await screen.findByText('Select a composition')).toBeTruthy();
  });

  it('lists rows by day with their token totals and reads only the list rows', async () => {
    host.on('getChatSessionList', ({ compositionId }) =>
      compositionId === 'c1'
        ? [
            session('s2', { total_prompt_tokens: 1200, total_completion_tokens: 34 }),
            session('s1', { started_at: '2026-12-10T14:00:00.000Z', total_prompt_tokens: 0 }),
          ]
        : [],
    );
    render(SessionPanel);
    const row = await screen.findByText('1,234 tok');
    expect(row.closest('button')?.textContent).toContain('openai/gpt-4o-mini');
    expect(screen.getAllByRole('button')).toHaveLength(2);
    expect(screen.queryByText('0 tok')).toBeNull();
    expect(count('getChatSessions')).toBe(0);
  });

  it('drops an answer for an earlier composition that arrives after the later one', async () => {
    const slow = deferred<ChatSession[]>();
    host.on('getChatSessionList', ({ compositionId }) =>
      compositionId === 'c1' ? slow.promise : [session('b1', { model: 'later/model' })],
    );
    render(SessionPanel);
    store.activeComposition = composition('c2');
    expect(await screen.findByText('later/model')).toBeTruthy();
    slow.resolve([session('a1', { model: 'earlier/model' })]);
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryByText('earlier/model')).toBeNull();
    expect(screen.getByText('later/model')).toBeTruthy();
  });

  it('reads again when the set of running sends changes, also at the same size', async () => {
    render(SessionPanel);
    await waitFor(() => expect(count('getChatSessionList')).toBe(1));
    running('x', {});
    await waitFor(() => expect(count('getChatSessionList')).toBe(2));
    // One send ends while another starts: still one live session, but another one.
    running('y', {});
    await waitFor(() => expect(count('getChatSessionList')).toBe(3));
  });
});

describe('SessionThread', () => {
  it('opens a new send at once, live and waiting; Back shows the active composition', async () => {
    render(SessionPanel);
    running('s1', {});
    store.activeSession = session('s1');
    expect(await screen.findByText('Live')).toBeTruthy();
    expect(screen.getByText('Waiting for response...')).toBeTruthy();
    await fireEvent.click(screen.getByText('Abort'));
    await waitFor(() =>
      expect(host.calls.find((c) => c.cmd.endsWith('|abort'))?.args).toEqual({ sessionId: 's1' }),
    );
    ended();
    await waitFor(() => expect(screen.queryByText('Live')).toBeNull());
    store.activeComposition = composition('c2');
    await fireEvent.click(screen.getByTitle('Back'));
    expect(await screen.findByText('Past Sessions')).toBeTruthy();
    await waitFor(() =>
      expect(host.calls.at(-1)).toEqual({
        cmd: 'plugin:core|getChatSessionList',
        args: { compositionId: 'c2' },
      }),
    );
  });

  it('numbers the calls and keeps Continue off, with the text, until the send moves on', async () => {
    render(SessionPanel);
    running('s1', { state: 'tool_call', pendingToolCalls: calls });
    store.activeSession = session('s1');
    expect(await screen.findByText('Tool Call 1/3')).toBeTruthy();
    const area = () => screen.getByPlaceholderText('Fake tool response...') as HTMLTextAreaElement;
    const button = () => screen.getByText('Continue') as HTMLButtonElement;
    await fireEvent.input(area(), { target: { value: 'Sunny, 21°C' } });
    await fireEvent.click(button());
    await fireEvent.click(button());
    expect(button().disabled).toBe(true);
    expect(area().value).toBe('Sunny, 21°C');
    const answers = () =>
      host.calls.filter((c) => c.cmd.endsWith('handleToolResponse')).map((c) => c.args);
    expect(answers()).toEqual([{ sessionId: 's1', index: 0, text: 'Sunny, 21°C' }]);

    running('s1', { state: 'tool_call', pendingToolCalls: calls, currentToolCallIndex: 1 });
    expect(await screen.findByText('Tool Call 2/3')).toBeTruthy();
    expect(area().value).toBe('');
    expect(button().disabled).toBe(false);
    await fireEvent.click(button()); // an empty text is an answer too
    running('s1', { state: 'tool_call', pendingToolCalls: calls, currentToolCallIndex: 2 });
    expect(await screen.findByText('Tool Call 3/3')).toBeTruthy();
    expect(answers()[1]).toEqual({ sessionId: 's1', index: 1, text: '' });
    running('s1', { state: 'tool_call', pendingToolCalls: calls, currentToolCallIndex: 3 });
    await waitFor(() => expect(screen.queryByText(/Tool Call/)).toBeNull());
    expect(screen.queryByText('Waiting for response...')).toBeNull();
  });

  it('gives the button back with the text when the hand-over fails', async () => {
    host.on('handleToolResponse', () => {
      throw 'core gone';
    });
    const unhandled: unknown[] = [];
    const take = (event: PromiseRejectionEvent) => {
      event.preventDefault();
      unhandled.push(event.reason);
    };
    window.addEventListener('unhandledrejection', take);
    try {
      render(SessionPanel);
      running('s1', { state: 'tool_call', pendingToolCalls: calls });
      store.activeSession = session('s1');
      const area = (await screen.findByPlaceholderText(
        'Fake tool response...',
      )) as HTMLTextAreaElement;
      await fireEvent.input(area, { target: { value: 'kept' } });
      await fireEvent.click(screen.getByText('Continue'));
      await waitFor(() => expect(unhandled).toHaveLength(1));
      expect((screen.getByText('Continue') as HTMLButtonElement).disabled).toBe(false);
      expect(area.value).toBe('kept');
    } finally {
      window.removeEventListener('unhandledrejection', take);
    }
  });

  it('reloads after each stored row and at the end, and never lets an older read win', async () => {
    const rows: ChatMessage[] = [];
    const answerRow = (id: string, content: string): ChatMessage => ({
      id,
      session_id: 's1',
      position: rows.length,
      role: 'assistant',
      content,
      tool_call_id: null,
      tool_name: null,
      tool_arguments: null,
      is_tool_call: 0,
      created_at: 't',
    });
    const held: ReturnType<typeof deferred<ChatMessage[]>>[] = [];
    host.on('getChatMessages', () => {
      const read = deferred<ChatMessage[]>();
      held.push(read);
      return read.promise;
    });
    host.on('getChatSession', () =>
      session('s1', {
        completed_at: rows.length ? 'done' : null,
        total_prompt_tokens: rows.length ? 29 : null,
        total_completion_tokens: rows.length ? 33 : null,
      }),
    );
    render(SessionPanel);
    running('s1', {});
    store.activeSession = session('s1');
    await waitFor(() => expect(held.length).toBeGreaterThan(0));
    const before = held.length;
    rows.push(answerRow('m1', '{"answer":42}'));
    running('s1', { messageCount: 1 });
    await waitFor(() => expect(held.length).toBe(before + 1));
    ended();
    await waitFor(() => expect(held.length).toBeGreaterThan(before + 1));
    // The latest read answers first; the earlier ones come late with what they saw.
    held.at(-1)!.resolve([...rows]);
    for (const read of held.slice(0, -1)) read.resolve([]);
    expect(await screen.findByText('Total: 62')).toBeTruthy();
    expect(screen.getByText('Prompt: 29')).toBeTruthy();
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.getByText(/"answer": 42/)).toBeTruthy();
    expect(screen.getByText('Request')).toBeTruthy();
    expect(screen.getByText('Hello')).toBeTruthy();
  });
});
