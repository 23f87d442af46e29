import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { store } from '../../lib/store.svelte';
import { deferred } from '../../lib/testing/deferred';
import { installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import { composition, text, textMessage } from '../../lib/testing/rows';
import type { CompositionMessage, ContentPart } from '../../lib/types';
import { editParts, movePart, sendShortcut } from './editor-state.svelte';

const message = (id: string, compositionId: string, ...parts: string[]): CompositionMessage => ({
  ...textMessage(id, ...parts),
  composition_id: compositionId,
});

const snapshot = () => ({
  active: store.activeComposition?.id ?? null,
  messages: store.activeMessages.map((m) => m.id),
  variables: store.activeVariables.map((v) => v.name),
  links: store.activeToolLinks.map((l) => l.tool_id),
});

let host: FakeHost;
beforeEach(() => {
  store.closeComposition();
  store.selectionError = null;
  store.compositions = [composition('a'), composition('b')];
});
afterEach(() => host?.restore());

describe('selecting a composition', () => {
  // Each composition's three lists, answered when the test releases them.
  function hostWithGates() {
    const gates = new Map<string, ReturnType<typeof deferred<void>>>();
    const gate = (id: string) => {
      if (!gates.has(id)) gates.set(id, deferred<void>());
      return gates.get(id)!.promise;
    };
    host = installFakeHost({
      getCompositionMessages: async ({ compositionId }) => {
        await gate(compositionId as string);
        return [message(`${compositionId}-m`, compositionId as string, 'hi')];
      },
      getVariables: async ({ compositionId }) => {
        await gate(compositionId as string);
        if (compositionId === 'bad') throw 'database is locked';
        return [{ id: 'v', composition_id: compositionId, name: `${compositionId}-v`, value: '' }];
      },
      getCompositionToolLinks: async ({ compositionId }) => {
        await gate(compositionId as string);
        return [{ composition_id: compositionId, tool_id: `${compositionId}-t`, enabled: 1 }];
      },
    });
    return (id: string) => {
      gate(id);
      gates.get(id)!.resolve();
    };
  }

  it('sets the composition and its three lists together, once all have come', async () => {
    const release = hostWithGates();
    const selecting = store.selectComposition('a');
    await Promise.resolve();
    expect(snapshot().active).toBeNull();
    release('a');
    await selecting;
    expect(snapshot()).toEqual({
      active: 'a',
      messages: ['a-m'],
      variables: ['a-v'],
      links: ['a-t'],
    });
  });

  it('drops the answers of an older selection that arrive after a later one', async () => {
    const release = hostWithGates();
    const first = store.selectComposition('a');
    const second = store.selectComposition('b');
    release('b');
    await second;
    release('a');
    await first;
    expect(snapshot()).toEqual({
      active: 'b',
      messages: ['b-m'],
      variables: ['b-v'],
      links: ['b-t'],
    });
  });

  it('keeps the open composition and shows the error when a load fails', async () => {
    store.compositions = [...store.compositions, composition('bad')];
    const release = hostWithGates();
    release('a');
    await store.selectComposition('a');
    release('bad');
    await store.selectComposition('bad');
    expect(snapshot().active).toBe('a');
    expect(snapshot().messages).toEqual(['a-m']);
    expect(store.selectionError).toBe('database is locked');
    // The next selection that finds its composition clears it.
    release('b');
    await store.selectComposition('b');
    expect(store.selectionError).toBeNull();
  });

  it('does nothing for an id that is not in the list', async () => {
    host = installFakeHost({});
    await store.selectComposition('gone');
    expect(host.coreCalls()).toEqual([]);
  });

  it('tells a late answer that its composition is no longer the open one, also after A, B, A', async () => {
    const release = hostWithGates();
    release('a');
    release('b');
    await store.selectComposition('a');
    const token = store.openToken();
    expect(store.stillOpen(token)).toBe(true);
    await store.selectComposition('b');
    expect(store.stillOpen(token)).toBe(false);
    await store.selectComposition('a');
    expect(store.stillOpen(token)).toBe(false);
    expect(store.stillOpen(null)).toBe(false);
  });
});

describe('the part-edit queue', () => {
  it('builds each change on the one before, never both on the same old list', async () => {
    const stored: ContentPart[][] = [];
    const first = deferred<void>();
    host = installFakeHost({
      getCompositionMessages: () => [message('m', 'a', 'one', 'two', 'three')],
      getVariables: () => [],
      getCompositionToolLinks: () => [],
      updateCompositionMessage: async ({ parts }) => {
        if (stored.length === 0) await first.promise;
        stored.push(parts as ContentPart[]);
      },
    });
    await store.selectComposition('a');
    // Two moves of the first part, pressed before the first answer.
    const moves = [
      editParts('m', (parts) => movePart(parts, 0, 1)),
      editParts('m', (parts) => movePart(parts, 1, 1)),
    ];
    first.resolve();
    await Promise.all(moves);
    const texts = (parts: ContentPart[]) => parts.map((p) => (p.type === 'text' ? p.text : ''));
    expect(stored.map(texts)).toEqual([
      ['two', 'one', 'three'],
      ['two', 'three', 'one'],
    ]);
    expect(texts(store.activeMessages[0].content)).toEqual(['two', 'three', 'one']);
  });

  it('goes on after a failed change, from the list that is still stored', async () => {
    let calls = 0;
    host = installFakeHost({
      getCompositionMessages: () => [message('m', 'a', 'one')],
      getVariables: () => [],
      getCompositionToolLinks: () => [],
      updateCompositionMessage: () => {
        if (calls++ === 0) throw 'disk full';
      },
    });
    await store.selectComposition('a');
    const failed = editParts('m', (parts) => [...parts, text('lost')]);
    const next = editParts('m', (parts) => [...parts, text('kept')]);
    await expect(failed).rejects.toBe('disk full');
    await next;
    expect(store.activeMessages[0].content).toEqual([text('one'), text('kept')]);
  });

  it('refuses a message that is not open, and stores nothing', async () => {
    host = installFakeHost({ updateCompositionMessage: () => null });
    await expect(editParts('gone', (parts) => parts)).rejects.toThrow('Message not found');
    expect(host.coreCalls()).toEqual([]);
  });

  it('stores but does not show a change whose composition was switched away meanwhile', async () => {
    const answer = deferred<void>();
    host = installFakeHost({
      getCompositionMessages: ({ compositionId }) => [
        message(`${compositionId}-m`, compositionId as string, 'x'),
      ],
      getVariables: () => [],
      getCompositionToolLinks: () => [],
      updateCompositionMessage: () => answer.promise,
    });
    await store.selectComposition('a');
    const edit = editParts('a-m', () => [text('late')]);
    await Promise.resolve();
    await store.selectComposition('b');
    answer.resolve();
    await edit;
    expect(store.activeMessages.map((m) => m.id)).toEqual(['b-m']);
    expect(store.activeMessages[0].content).toEqual([text('x')]);
  });
});

describe('movePart', () => {
  it.each([
    [0, -1, ['a', 'b', 'c']],
    [2, 1, ['a', 'b', 'c']],
    [1, -1, ['b', 'a', 'c']],
    [1, 1, ['a', 'c', 'b']],
  ] as const)('part %i by %i gives %j', (i, by, expected) => {
    const parts = ['a', 'b', 'c'].map(text);
    expect(movePart(parts, i, by)).toEqual(expected.map(text));
  });
});

describe('the send shortcut', () => {
  const press = (init: KeyboardEventInit & { keyCode?: number }) => {
    const event = new KeyboardEvent('keydown', init);
    if (init.keyCode !== undefined)
      Object.defineProperty(event, 'keyCode', { value: init.keyCode });
    return sendShortcut(event);
  };

  it.each([
    ['Ctrl+Enter', { ctrlKey: true, key: 'Enter' }, 'send'],
    ['Ctrl+Shift+Enter', { ctrlKey: true, shiftKey: true, key: 'Enter' }, 'send'],
    ['a held Ctrl+Enter repeating', { ctrlKey: true, key: 'Enter', repeat: true }, 'swallow'],
    ['Enter alone', { key: 'Enter' }, null],
    ['Ctrl+E', { ctrlKey: true, key: 'e' }, null],
    ['Enter while composing', { ctrlKey: true, key: 'Enter', isComposing: true }, null],
    ['the input method key', { ctrlKey: true, key: 'Enter', keyCode: 229 }, null],
  ] as const)('%s → %s', (_, init, expected) => {
    expect(press(init)).toBe(expected);
  });
});
