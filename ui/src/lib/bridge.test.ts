import { afterEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { invoke, listen } from './bridge';

type Posted = { korvella: string; id: number; cmd: string; args: Record<string, unknown> };

function capturePosts() {
  const posted: { message: Posted }[] = [];
  const hear = (event: Event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    expect(typeof detail).toBe('string');
    posted.push({ message: JSON.parse(detail as string) as Posted });
  };
  window.addEventListener('korvella-invoke', hear);
  onTestFinished(() => window.removeEventListener('korvella-invoke', hear));
  return posted;
}

function replyFrom(source: MessageEventSource | null, data: unknown) {
  window.dispatchEvent(new MessageEvent('message', { data, source }));
}

describe('invoke', () => {
  it('sends the call as the JSON text of an event, at once, and resolves with the reply value', async () => {
    const posted = capturePosts();
    const result = invoke<number[]>('plugin:core|getRagDocuments', { spaceId: 's1' });
    expect(posted).toHaveLength(1);
    const { message } = posted[0];
    expect(message).toMatchObject({
      korvella: 'invoke',
      cmd: 'plugin:core|getRagDocuments',
      args: { spaceId: 's1' },
      reply: 'text',
    });
    replyFrom(window, { korvella: 'reply', id: message.id, text: '{"ok":true,"value":[1,2]}' });
    await expect(result).resolves.toEqual([1, 2]);
  });

  it.each([
    ['a value', '{"ok":true,"value":{"a":"x"}}', { resolves: { a: 'x' } }],
    ['no value', '{"ok":true}', { resolves: undefined }],
    ['a refusal', '{"ok":false,"error":"Block not found"}', { rejects: 'Block not found' }],
    ['a text that is no JSON', '{"ok":tru', { rejects: 'Invalid reply from the host' }],
  ])('takes a reply text with %s', async (_, text, expected) => {
    const posted = capturePosts();
    const result = invoke('plugin:core|getBlocks');
    replyFrom(window, { korvella: 'reply', id: posted[0].message.id, text });
    if ('resolves' in expected) await expect(result).resolves.toEqual(expected.resolves);
    else await expect(result).rejects.toBe(expected.rejects);
  });

  it('takes a reply event of the id and the text, and ignores one without an id', async () => {
    const posted = capturePosts();
    const result = invoke('plugin:core|getBlocks');
    const id = posted[0].message.id;
    const replyEvent = (detail: unknown) =>
      window.dispatchEvent(new CustomEvent('korvella-reply', { detail }));
    for (const broken of [`x {"ok":true,"value":1}`, ` {"ok":true,"value":1}`, { id, text: '{}' }])
      replyEvent(broken);
    replyEvent(`${id} {"ok":true,"value":["a b"]}`);
    replyEvent(`${id} {"ok":true,"value":"again"}`);
    await expect(result).resolves.toEqual(['a b']);
  });

  it('rejects arguments that are not JSON without sending them', async () => {
    const posted = capturePosts();
    await expect(invoke('plugin:core|updateBlock', { size: 1n })).rejects.toBe(
      'Invalid bridge message: the arguments are not JSON',
    );
    expect(posted).toHaveLength(0);
  });

  it('sends an empty argument object when none is given', () => {
    const posted = capturePosts();
    void invoke('plugin:window|minimize');
    expect(posted[0].message.args).toEqual({});
  });

  it('rejects with the plain text of a refusal', async () => {
    const posted = capturePosts();
    const result = invoke('plugin:core|initDb');
    replyFrom(window, { korvella: 'reply', id: posted[0].message.id, ok: false, error: 'locked' });
    await expect(result).rejects.toBe('locked');
  });

  it('keeps calls apart by id and ignores replies from other sources', async () => {
    const posted = capturePosts();
    const first = invoke('a');
    const second = invoke('b');
    const [idA, idB] = posted.map((p) => p.message.id);
    expect(idA).not.toBe(idB);
    replyFrom(null, { korvella: 'reply', id: idB, ok: true, value: 'forged' });
    replyFrom(window, { korvella: 'reply', id: idB, ok: true, value: 'b' });
    replyFrom(window, { korvella: 'reply', id: idB, ok: true, value: 'again' });
    replyFrom(window, { korvella: 'reply', id: idA, ok: true, value: 'a' });
    await expect(first).resolves.toBe('a');
    await expect(second).resolves.toBe('b');
  });
});

describe('host events', () => {
  afterEach(() => vi.restoreAllMocks());

  it('delivers an event to its listeners until they unsubscribe', () => {
    const seen: unknown[] = [];
    const stop = listen('toast', (payload) => seen.push(payload));
    window.__korvellaEvent?.('toast', { type: 'info', message: 'hi' });
    window.__korvellaEvent?.('console', { level: 'log', message: 'other event' });
    stop();
    window.__korvellaEvent?.('toast', { type: 'info', message: 'late' });
    expect(seen).toEqual([{ type: 'info', message: 'hi' }]);
  });

  it('keeps delivering to the other listeners when one throws', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: string[] = [];
    const stops = [
      listen('resources-changed', () => {
        throw new Error('broken');
      }),
      listen('resources-changed', () => seen.push('second')),
    ];
    window.__korvellaEvent?.('resources-changed', undefined);
    stops.forEach((stop) => stop());
    expect(seen).toEqual(['second']);
    expect(error).toHaveBeenCalledOnce();
  });
});
