import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as actions from './resource-actions';
import { store, type ListName } from './store.svelte';
import { answer, fail, installFakeHost, type FakeHost } from './testing/fake-host';

// Two rows in every list, "a" (newest) and "b"; each shown by its id and the fields an edit of
// its kind changes.
type Row = Record<string, string>;
const SHOWN: Record<ListName, (row: Row) => string> = {
  blocks: (row) => `${row.id} ${row.content}`,
  tools: (row) => `${row.id} ${row.description} ${row.parameters}`,
  responseFormats: (row) => `${row.id} ${row.content}`,
  ragSpaces: (row) => row.id,
  images: (row) => row.id,
  csvs: (row) => `${row.id} ${row.headers}`,
  compositions: (row) => row.id,
};
const LISTS = ['blocks', 'tools', 'responseFormats', 'ragSpaces', 'images', 'csvs'] as const;
const row = (id: string): Row => ({
  id,
  content: id,
  description: id,
  parameters: '{}',
  headers: id,
  filename: `${id}.png`,
});
const shown = (list: ListName) => (store[list] as unknown as Row[]).map(SHOWN[list]);

// What each action asks of the core, what the core answers, and the list it leaves.
const CASES: [string, ListName, () => Promise<unknown>, unknown, string[]][] = [
  ['createBlock', 'blocks', () => actions.createBlock('n', 'x'), row('n'), ['n n', 'a a', 'b b']],
  ['updateBlock', 'blocks', () => actions.updateBlock('b', 'x'), null, ['a a', 'b x']],
  ['deleteBlock', 'blocks', () => actions.deleteBlock('a'), null, ['b b']],
  [
    'createTool',
    'tools',
    () => actions.createTool('n', 'd', '{}'),
    row('n'),
    ['n n {}', 'a a {}', 'b b {}'],
  ],
  [
    'updateTool',
    'tools',
    () => actions.updateTool('a', 'd', '{"x":1}'),
    null,
    ['a d {"x":1}', 'b b {}'],
  ],
  ['deleteTool', 'tools', () => actions.deleteTool('b'), null, ['a a {}']],
  [
    'createResponseFormat',
    'responseFormats',
    () => actions.createResponseFormat('n', '{}'),
    row('n'),
    ['n n', 'a a', 'b b'],
  ],
  [
    'updateResponseFormat',
    'responseFormats',
    () => actions.updateResponseFormat('b', 'x'),
    null,
    ['a a', 'b x'],
  ],
  [
    'deleteResponseFormat',
    'responseFormats',
    () => actions.deleteResponseFormat('a'),
    null,
    ['b b'],
  ],
  ['createRagSpace', 'ragSpaces', () => actions.createRagSpace('n'), row('n'), ['n', 'a', 'b']],
  ['deleteRagSpace', 'ragSpaces', () => actions.deleteRagSpace('b'), null, ['a']],
  [
    'addImage',
    'images',
    () => actions.addImage({ name: 'n.png', type: 'image/png', bytesBase64: '' }),
    { imageResource: row('n'), url: 'korvella-image:n.png', deduplicated: false },
    ['n', 'a', 'b'],
  ],
  ['deleteImage', 'images', () => actions.deleteImage('a'), null, ['b']],
  [
    'createCsv',
    'csvs',
    () => actions.createCsv('n', ['x'], [['1']]),
    row('n'),
    ['n n', 'a a', 'b b'],
  ],
  [
    'updateCsv',
    'csvs',
    () => actions.updateCsv('b', ['x', 'y z'], [], []),
    null,
    ['a a', 'b x,y z'],
  ],
  ['deleteCsv', 'csvs', () => actions.deleteCsv('b'), null, ['a a']],
];

let host: FakeHost;
beforeEach(() => {
  for (const list of LISTS) store[list] = [row('a'), row('b')] as never;
});
afterEach(() => host.restore());

describe('the resource actions', () => {
  it.each(CASES)(
    '%s calls the core, then updates its list',
    async (command, list, run, reply, after) => {
      host = installFakeHost({ [command]: answer(reply) });
      await run();
      expect(host.coreCalls()).toEqual([command]);
      expect(shown(list)).toEqual(after);
    },
  );

  it.each(CASES)(
    'a failing %s rejects and leaves its list as it was',
    async (command, list, run) => {
      host = installFakeHost({ [command]: fail('database is locked') });
      const before = store[list];
      await expect(run()).rejects.toBe('database is locked');
      expect(store[list]).toBe(before);
    },
  );

  it('lists an image the library already holds only once', async () => {
    host = installFakeHost({
      addImage: answer({
        imageResource: { id: 'a' },
        url: 'korvella-image:a.png',
        deduplicated: true,
      }),
    });
    const result = await actions.addImage({ name: 'a.png', type: 'image/png', bytesBase64: '' });
    expect(result.url).toBe('korvella-image:a.png');
    expect(shown('images')).toEqual(['a', 'b']);
  });

  it('dates an edited table at the change', async () => {
    host = installFakeHost({ updateCsv: answer(null) });
    const before = new Date().toISOString();
    await actions.updateCsv('a', ['x'], [['1']], ['r1']);
    expect(host.calls[0].args).toEqual({
      id: 'a',
      headers: ['x'],
      rowsJson: '[["1"]]',
      rowIdsJson: '["r1"]',
    });
    expect(store.csvs[0].updated_at >= before).toBe(true);
  });
});
