import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SendController } from './send-controller.svelte';
import { store } from './store.svelte';
import { deferred } from './testing/deferred';
import { answer, fail, installFakeHost, type FakeHost } from './testing/fake-host';
import type { SendContextState, SendStateSnapshot, ToolCall } from './types';

const call = (id: string): ToolCall => ({
  id,
  type: 'function',
  function: { name: 'get_weather', arguments: `{"city":"${id}"}` },
});

const sending = (messageCount = 0): SendContextState => ({
  state: 'sending',
  pendingToolCalls: [],
  currentToolCallIndex: 0,
  messageCount,
});

const snapshot = (
  sends: Record<string, SendContextState>,
  liveSessions = Object.keys(sends),
): SendStateSnapshot => ({ sends, liveSessions });

let host: FakeHost;
let controller: SendController;
let stops: (() => void)[];

function connect() {
  const stop = controller.connect();
  stops.push(stop);
  return stop;
}

beforeEach(() => {
  host = installFakeHost({ getSendState: answer(snapshot({})) });
  controller = new SendController();
  stops = [];
});
afterEach(() => {
  stops.forEach((stop) => stop());
  host.restore();
});

describe('the send-state mirror', () => {
  it('reads the running sends once when it connects', async () => {
    host.on('getSendState', answer(snapshot({ s1: { ...sending(3), state: 'tool_call' } })));
    connect();
    await vi.waitFor(() => expect(controller.sends.size).toBe(1));
    expect(host.coreCalls()).toEqual(['getSendState']);
    const context = controller.sends.get('s1')!;
    expect(context.sessionId).toBe('s1');
    expect([context.state, context.messageCount]).toEqual(['tool_call', 3]);
    expect([...controller.liveSessions]).toEqual(['s1']);
  });

  it('follows one send through a tool round on the same object, and views see each change', () => {
    connect();
    host.emit('send-state', snapshot({ s1: sending() }));
    const context = controller.sends.get('s1')!;
    const seen: string[] = [];
    const stopEffects = $effect.root(() => {
      $effect(() => {
        const calls = context.pendingToolCalls.map((c) => c.id).join('+');
        seen.push(
          `${context.state} ${calls} #${context.currentToolCallIndex} n${context.messageCount}`,
        );
      });
    });
    flushSync();
    const steps: SendContextState[] = [
      {
        state: 'tool_call',
        pendingToolCalls: [call('a'), call('b')],
        currentToolCallIndex: 0,
        messageCount: 2,
      },
      {
        state: 'tool_call',
        pendingToolCalls: [call('a'), call('b')],
        currentToolCallIndex: 1,
        messageCount: 2,
      },
      {
        state: 'sending',
        pendingToolCalls: [call('a'), call('b')],
        currentToolCallIndex: 2,
        messageCount: 4,
      },
    ];
    for (const step of steps) {
      host.emit('send-state', snapshot({ s1: step }));
      flushSync();
    }
    stopEffects();
    expect(controller.sends.get('s1')).toBe(context);
    expect(context.pendingToolCalls).toEqual([call('a'), call('b')]);
    expect(seen).toEqual([
      'sending  #0 n0',
      'tool_call a+b #0 n2',
      'tool_call a+b #1 n2',
      'sending a+b #2 n4',
    ]);
  });

  it('adds and removes sends in start order and keeps the cells while the set is the same', () => {
    connect();
    host.emit('send-state', snapshot({ s2: sending() }));
    const second = controller.sends.get('s2')!;
    host.emit('send-state', snapshot({ s1: sending(), s2: sending() }, ['s2', 's1']));
    expect([...controller.liveSessions]).toEqual(['s2', 's1']);
    expect(controller.sends.get('s2')).toBe(second);

    // Only a send's fields change: the map and the set stay, so the session list does not reload.
    const [sends, live] = [controller.sends, controller.liveSessions];
    host.emit('send-state', snapshot({ s1: sending(1), s2: sending(2) }, ['s2', 's1']));
    expect(controller.sends).toBe(sends);
    expect(controller.liveSessions).toBe(live);
    expect(second.messageCount).toBe(2);

    host.emit('send-state', snapshot({ s1: sending(1) }));
    expect([...controller.sends.keys()]).toEqual(['s1']);
    expect([...controller.liveSessions]).toEqual(['s1']);
    host.emit('send-state', snapshot({}));
    expect(controller.sends.size).toBe(0);
    expect(controller.liveSessions.size).toBe(0);
  });

  it('lets an event that came while the first read was out win over its answer', async () => {
    const reply = deferred<SendStateSnapshot>();
    host.on('getSendState', () => reply.promise);
    connect();
    host.emit('send-state', snapshot({ s2: sending(5) }));
    reply.resolve(snapshot({ s1: sending() }));
    await vi.waitFor(() => expect(host.coreCalls()).toEqual(['getSendState']));
    await new Promise((r) => setTimeout(r, 0));
    expect([...controller.sends.keys()]).toEqual(['s2']);
    expect(controller.sends.get('s2')?.messageCount).toBe(5);
  });

  it('only warns when the first read fails, and still follows the events', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.on('getSendState', fail('core not ready'));
    connect();
    await vi.waitFor(() =>
      expect(warn).toHaveBeenCalledWith('Reading the running sends failed:', 'core not ready'),
    );
    host.emit('send-state', snapshot({ s1: sending() }));
    expect(controller.liveSessions.has('s1')).toBe(true);
  });

  it('stops following when disconnected', () => {
    const stop = connect();
    stop();
    host.emit('send-state', snapshot({ s1: sending() }));
    expect(controller.sends.size).toBe(0);
  });
});

describe('sendController calls', () => {
  const composition = {
    id: 'c1',
    name: 'weather',
    model: 'openai/gpt-4o',
    temperature: 0.7,
    max_tokens: null,
    top_p: 1,
    created_at: '2025-01-01T00:00:00.000Z',
    updated_at: '2025-01-02T00:00:00.000Z',
    response_format: null,
  };
  const session = { id: 's9', composition_id: 'c1', model: 'openai/gpt-4o' };

  beforeEach(() => {
    store.activeComposition = { ...composition };
    store.activeMessages = [
      {
        id: 'm1',
        composition_id: 'c1',
        position: 0,
        role: 'user',
        content: [{ type: 'text', text: 'Weather in [[city]]?' }],
      },
    ];
    store.activeVariables = [{ id: 'v1', composition_id: 'c1', name: 'city', value: 'Oslo' }];
    store.activeToolLinks = [{ composition_id: 'c1', tool_id: 't1', enabled: 0 }];
    store.activeSession = null;
  });

  it('sends the open composition exactly as the editor shows it, edits included', async () => {
    host.on('send', answer({ refusal: 'Select a model first', session: null }));
    // Edits in place, as the message and variable views make them.
    (store.activeMessages[0].content[0] as { text: string }).text = 'Rain in [[city]]?';
    store.activeVariables[0].value = 'Bergen';
    await expect(controller.send()).resolves.toBe('Select a model first');
    expect(host.calls.at(-1)).toEqual({
      cmd: 'plugin:core|send',
      args: {
        composition,
        messages: [{ role: 'user', content: [{ type: 'text', text: 'Rain in [[city]]?' }] }],
        variables: [{ name: 'city', value: 'Bergen' }],
        toolLinks: [{ tool_id: 't1', enabled: 0 }],
      },
    });
    expect(store.activeSession).toBeNull();
  });

  it('makes the started session the active one', async () => {
    store.activeSession = { id: 'older' } as never;
    host.on('send', answer({ refusal: null, session }));
    await expect(controller.send()).resolves.toBeNull();
    expect(store.activeSession).toEqual(session);
  });

  it('does not show the session beside a composition opened while the send was starting', async () => {
    const started = deferred<unknown>();
    host.on('send', () => started.promise);
    const sending = controller.send();
    store.activeComposition = { ...composition, id: 'c2', name: 'other' };
    started.resolve({ refusal: null, session });
    await expect(sending).resolves.toBeNull();
    expect(store.activeSession).toBeNull();
  });

  it('does not show a refusal beside a composition opened while the send was checked', async () => {
    const refused = deferred<unknown>();
    host.on('send', () => refused.promise);
    const sending = controller.send();
    store.activeComposition = { ...composition, id: 'c2', name: 'other' };
    refused.resolve({ refusal: 'Select a model first', session: null });
    await expect(sending).resolves.toBeNull();
  });

  it('does nothing without an open composition', async () => {
    store.activeComposition = null;
    await expect(controller.send()).resolves.toBeNull();
    expect(host.coreCalls()).toEqual([]);
  });

  it('rejects with the core text when the send fails before it starts', async () => {
    host.on('send', fail('Unexpected token } in JSON at position 9'));
    await expect(controller.send()).rejects.toBe('Unexpected token } in JSON at position 9');
    expect(store.activeSession).toBeNull();
  });

  it.each([
    ['abort', () => controller.abort('s1'), { sessionId: 's1' }],
    [
      'handleToolResponse',
      () => controller.handleToolResponse('s1', 1, ''),
      { sessionId: 's1', index: 1, text: '' },
    ],
  ])('%s passes its arguments to the core', async (name, act, args) => {
    host.on(name, answer(null));
    await act();
    expect(host.calls).toEqual([{ cmd: `plugin:core|${name}`, args }]);
  });
});
