import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { AppStore } from './store.svelte';
import { answer, fail, installFakeHost, type FakeHost } from './testing/fake-host';
import {
  composition as compositionRow,
  oneRowPerResourceList,
  RESOURCE_QUERIES,
} from './testing/rows';

const composition = (id: string, updated: string) =>
  compositionRow(id, { created_at: updated, updated_at: updated });

const resourceLists = (store: AppStore) =>
  JSON.parse(
    JSON.stringify({
      blocks: store.blocks,
      tools: store.tools,
      responseFormats: store.responseFormats,
      ragSpaces: store.ragSpaces,
      images: store.images,
      csvs: store.csvs,
    }),
  );

let host: FakeHost;
afterEach(() => host.restore());

describe('loadResources', () => {
  beforeEach(() => {
    host = installFakeHost(oneRowPerResourceList());
  });

  it('starts all six queries together and fills the six lists', async () => {
    const store = new AppStore();
    const loading = store.loadResources();
    // All six are asked before any answer has arrived.
    expect(host.coreCalls()).toEqual(RESOURCE_QUERIES);
    await loading;
    expect(store.blocks).toEqual([{ id: 'getBlocks-1', name: 'getBlocks' }]);
    expect(store.images).toEqual([{ id: 'getImages-1', name: 'getImages' }]);
    expect(store.csvs).toEqual([{ id: 'getCsvs-1', name: 'getCsvs' }]);
  });

  it('changes no list when one query fails', async () => {
    const store = new AppStore();
    await store.loadResources();
    const before = resourceLists(store);
    expect(before.blocks).toHaveLength(1);
    host.on('getBlocks', answer([]));
    host.on('getImages', fail('disk I/O error'));
    await expect(store.loadResources()).rejects.toBe('disk I/O error');
    expect(resourceLists(store)).toEqual(before);
  });
});

describe('loadCompositions', () => {
  beforeEach(() => {
    host = installFakeHost({
      getCompositions: answer([composition('newest', '2'), composition('older', '1')]),
      getCompositionMessages: ({ compositionId }) => [{ id: `m-${compositionId}` }],
      getVariables: ({ compositionId }) => [{ id: `v-${compositionId}` }],
      getCompositionToolLinks: ({ compositionId }) => [{ tool_id: `t-${compositionId}` }],
    });
  });

  it('makes the most recently updated composition active with its children', async () => {
    const store = new AppStore();
    await store.loadCompositions();
    expect(store.compositions.map((c) => c.id)).toEqual(['newest', 'older']);
    expect(store.activeComposition?.id).toBe('newest');
    expect(store.activeMessages).toEqual([{ id: 'm-newest' }]);
    expect(store.activeVariables).toEqual([{ id: 'v-newest' }]);
    expect(store.activeToolLinks).toEqual([{ tool_id: 't-newest' }]);
    expect(host.calls.slice(1).map((c) => c.args)).toEqual([
      { compositionId: 'newest' },
      { compositionId: 'newest' },
      { compositionId: 'newest' },
    ]);
  });

  it('leaves an active composition alone, even one no longer listed', async () => {
    const store = new AppStore();
    await store.loadCompositions();
    host.on('getCompositions', answer([composition('other', '3')]));
    host.calls.length = 0;
    await store.loadCompositions();
    expect(store.compositions.map((c) => c.id)).toEqual(['other']);
    expect(store.activeComposition?.id).toBe('newest');
    expect(store.activeMessages).toEqual([{ id: 'm-newest' }]);
    expect(host.coreCalls()).toEqual(['getCompositions']);
  });

  it('keeps the active composition apart from its list entry', async () => {
    const store = new AppStore();
    await store.loadCompositions();
    store.activeComposition!.model = 'edited';
    expect(store.compositions[0].model).toBe('');
  });

  it('with no compositions leaves nothing active', async () => {
    host.on('getCompositions', answer([]));
    const store = new AppStore();
    await store.loadCompositions();
    expect(store.activeComposition).toBeNull();
    expect(host.coreCalls()).toEqual(['getCompositions']);
  });

  it('on a failing child query keeps the new active composition and the old lists', async () => {
    host.on('getVariables', fail('no such table: composition_variable'));
    const store = new AppStore();
    store.activeMessages = [];
    await expect(store.loadCompositions()).rejects.toBe('no such table: composition_variable');
    expect(store.activeComposition?.id).toBe('newest');
    expect(store.activeMessages).toEqual([]);
    expect(store.activeVariables).toEqual([]);
  });
});

describe('reloadActiveComposition', () => {
  // The open composition "weather" was re-read from its file: its row is now "weather-2".
  const reread = { ...composition('weather-2', '5'), name: 'weather' };

  beforeEach(() => {
    host = installFakeHost({
      getCompositionById: ({ id }) => (id === 'weather-2' ? reread : null),
      getCompositionMessages: ({ compositionId }) => [{ id: `m-${compositionId}` }],
      getVariables: ({ compositionId }) => [{ id: `v-${compositionId}` }],
      getCompositionToolLinks: ({ compositionId }) => [{ tool_id: `t-${compositionId}` }],
    });
  });

  function openWeather() {
    const store = new AppStore();
    store.activeComposition = { ...composition('weather-1', '1'), name: 'weather' };
    store.activeMessages = [{ id: 'm-weather-1' }] as never;
    return store;
  }

  it('reads the open composition again by name and keeps it open under its new id', async () => {
    const store = openWeather();
    await store.reloadActiveComposition('weather-2', 'weather');
    expect(store.activeComposition).toEqual(reread);
    expect(store.activeMessages).toEqual([{ id: 'm-weather-2' }]);
    expect(store.activeVariables).toEqual([{ id: 'v-weather-2' }]);
    expect(store.activeToolLinks).toEqual([{ tool_id: 't-weather-2' }]);
    expect(new Set(host.calls.map((c) => JSON.stringify(c.args)))).toEqual(
      new Set([
        JSON.stringify({ id: 'weather-2' }),
        JSON.stringify({ compositionId: 'weather-2' }),
      ]),
    );
  });

  it('leaves the editor alone for another composition or one whose row has gone', async () => {
    const store = openWeather();
    await store.reloadActiveComposition('news-2', 'news');
    expect(host.calls).toEqual([]);
    await store.reloadActiveComposition('weather-3', 'weather');
    expect(store.activeComposition?.id).toBe('weather-1');
    expect(store.activeMessages).toEqual([{ id: 'm-weather-1' }]);
  });

  it('closes the open composition when its file was deleted, and leaves others open', async () => {
    const store = openWeather();
    await store.reloadActiveComposition(null, 'news');
    expect(store.activeComposition?.id).toBe('weather-1');
    await store.reloadActiveComposition(null, 'weather');
    expect(store.activeComposition).toBeNull();
    expect(store.activeMessages).toEqual([]);
    expect(host.calls).toEqual([]);
  });

  it('drops its answer when the user opened another composition meanwhile', async () => {
    const store = openWeather();
    const reloading = store.reloadActiveComposition('weather-2', 'weather');
    store.activeComposition = composition('news', '4');
    store.activeMessages = [];
    await reloading;
    expect(store.activeComposition.id).toBe('news');
    expect(store.activeMessages).toEqual([]);
  });

  it('lets the later of two overlapping reloads win, whichever answers first', async () => {
    const third = { ...reread, id: 'weather-3' };
    for (const slow of ['weather-2', 'weather-3']) {
      let release = () => {};
      const late = new Promise<void>((resolve) => (release = resolve));
      host.on('getCompositionById', async ({ id }) => {
        if (id === slow) await late;
        return id === 'weather-2' ? reread : third;
      });
      const store = openWeather();
      const reloads = [
        store.reloadActiveComposition('weather-2', 'weather'),
        store.reloadActiveComposition('weather-3', 'weather'),
      ];
      await new Promise((r) => setTimeout(r, 0));
      release();
      await Promise.all(reloads);
      expect(store.activeComposition?.id).toBe('weather-3');
      expect(store.activeMessages).toEqual([{ id: 'm-weather-3' }]);
    }
  });

  it('rejects on a failing read and changes nothing', async () => {
    host.on('getVariables', fail('database is locked'));
    const store = openWeather();
    await expect(store.reloadActiveComposition('weather-2', 'weather')).rejects.toBe(
      'database is locked',
    );
    expect(store.activeComposition?.id).toBe('weather-1');
    expect(store.activeMessages).toEqual([{ id: 'm-weather-1' }]);
  });
});
