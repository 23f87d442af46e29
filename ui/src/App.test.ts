import { render, screen, waitFor } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import App from './App.svelte';
import { sendController } from './lib/send-controller.svelte';
import { store } from './lib/store.svelte';
import { answer, fail, installFakeHost, type FakeHost } from './lib/testing/fake-host';
import { oneRowPerResourceList, RESOURCE_QUERIES } from './lib/testing/rows';
import { toast } from './lib/toast.svelte';

// Counts the loads of the JSON editor's module, which no start-up view needs.
const jsonEditorLoads = vi.hoisted(() => ({ count: 0 }));
vi.mock('vanilla-jsoneditor', () => {
  jsonEditorLoads.count++;
  return {};
});

const SEQUENCE = [
  'initDb',
  'getSetting',
  'ensureDirectories',
  'migrateToFilesystem',
  'syncAll',
  'startWatching',
];
const noSyncErrors = { created: [], updated: [], deleted: [], errors: [] };
const composition = { id: 'c1', name: 'first', updated_at: '2' };

let host: FakeHost;
let themeAtEnsure: string | null | undefined;

function startHost() {
  themeAtEnsure = undefined;
  host = installFakeHost({
    initDb: answer(null),
    getSetting: answer(null),
    ensureDirectories: () => {
      themeAtEnsure = document.documentElement.getAttribute('data-theme');
      // The layout is not shown before start-up has finished.
      expect(screen.queryByText('Korvella')).toBeNull();
    },
    migrateToFilesystem: answer(null),
    syncAll: answer(noSyncErrors),
    ...oneRowPerResourceList(),
    getCompositions: answer([composition]),
    getCompositionMessages: answer([]),
    getVariables: answer([]),
    getCompositionToolLinks: answer([]),
    startWatching: answer(null),
    getChatSessionList: answer([]),
    stopWatching: answer(null),
    getSendState: answer({ sends: {}, liveSessions: [] }),
  });
}

// The running sends are read once at mount, apart from the start-up sequence.
// The send mirror and the session column read on their own once the layout shows.
const startupCalls = () =>
  host.coreCalls().filter((c) => c !== 'getSendState' && c !== 'getChatSessionList');

const ready = () => screen.findByText('Korvella');
const failure = () => screen.findByRole('alert');

beforeEach(() => {
  Object.assign(store, {
    activeComposition: null,
    blocks: [],
    compositions: [],
    settingsOpen: false,
  });
  toast.items.forEach((t) => toast.dismiss(t.id));
  document.documentElement.removeAttribute('data-theme');
  startHost();
});
afterEach(() => host.restore());

describe('App start-up', () => {
  it('runs every step in order, the two loads together, then shows the layout', async () => {
    host.on('getSetting', ({ key }) => (key === 'theme' ? 'dark' : null));
    render(App);
    expect(screen.getByLabelText('Loading')).toBeTruthy();
    await ready();
    expect(host.coreCalls().filter((c) => c === 'getSendState')).toHaveLength(1);
    const calls = startupCalls();
    expect(calls.slice(0, 5)).toEqual([
      'initDb',
      'getSetting',
      'ensureDirectories',
      'migrateToFilesystem',
      'syncAll',
    ]);
    expect(host.calls.find((c) => c.cmd.endsWith('getSetting'))?.args).toEqual({ key: 'theme' });
    // Both loads start before either has answered: all seven list queries come first.
    expect(new Set(calls.slice(5, 12))).toEqual(new Set([...RESOURCE_QUERIES, 'getCompositions']));
    expect(new Set(calls.slice(12, 15))).toEqual(
      new Set(['getCompositionMessages', 'getVariables', 'getCompositionToolLinks']),
    );
    // Then the layout shows, and the composition toolbar asks for the model list.
    expect(calls.slice(15)).toEqual(['startWatching', 'fetchModels']);
    expect(themeAtEnsure).toBe('dark');
    expect(store.blocks).toHaveLength(1);
    expect(store.activeComposition?.id).toBe('c1');
    for (const column of ['Resource library', 'Composition editor', 'Session history']) {
      expect(screen.getByRole('region', { name: column })).toBeTruthy();
    }
  });

  it('sets no theme when none is stored', async () => {
    render(App);
    await ready();
    expect(themeAtEnsure).toBeNull();
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
  });

  it('sets any other stored theme text as it is', async () => {
    host.on('getSetting', answer('solarized'));
    render(App);
    await ready();
    expect(document.documentElement.getAttribute('data-theme')).toBe('solarized');
  });

  it('starts the columns at a fifth and 27 % of the window', async () => {
    render(App);
    await ready();
    const width = (name: string) => screen.getByRole('region', { name }).style.width;
    expect(window.innerWidth).toBe(1024);
    expect(width('Resource library')).toBe('205px');
    expect(width('Session history')).toBe('276px');
  });

  it('only warns about sync errors and goes on', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.on('syncAll', answer({ ...noSyncErrors, errors: ['blocks/a.md: bad header'] }));
    render(App);
    await ready();
    expect(warn).toHaveBeenCalledWith('Sync errors:', ['blocks/a.md: bad header']);
  });

  it.each([
    'initDb',
    'getSetting',
    'ensureDirectories',
    'migrateToFilesystem',
    'syncAll',
    'getImages',
    'getCompositions',
    'getVariables',
  ])('shows only the failure screen when %s fails, and runs no later step', async (step) => {
    host.on(step, fail('disk full'));
    render(App);
    expect((await failure()).textContent?.trim()).toBe('Failed to initialize database: disk full');
    expect(screen.queryByText('Korvella')).toBeNull();
    const steps = SEQUENCE.slice(SEQUENCE.indexOf(step) + 1);
    const later = SEQUENCE.includes(step) ? steps : ['startWatching'];
    expect(startupCalls().filter((c) => later.includes(c))).toEqual([]);
  });

  it('shows nothing after the colon for an empty failure message', async () => {
    host.on('initDb', fail(''));
    render(App);
    expect((await failure()).textContent?.trim()).toBe('Failed to initialize database:');
    expect(startupCalls()).toEqual(['initDb']);
  });

  it('goes on with one error toast when the watcher cannot start', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.on('startWatching', fail('inotify limit reached'));
    render(App);
    await ready();
    expect(toast.items.map((t) => [t.type, t.message])).toEqual([
      ['error', "File watcher could not start — external edits won't be detected"],
    ]);
  });
});

describe('App while running', () => {
  it('shows an unhandled failure as an error toast, with the fallbacks', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(App);
    await ready();
    for (const reason of [new Error('window refused'), 'plain text', null]) {
      window.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason }));
    }
    expect(toast.items.map((t) => t.message)).toEqual([
      'window refused',
      'plain text',
      'Unknown error',
    ]);
  });

  it('reloads the lists when the host reports changes on disk', async () => {
    render(App);
    await ready();
    host.calls.length = 0;
    host.on('getBlocks', answer([{ id: 'b2', name: 'new-block' }]));
    host.emit('resources-changed');
    await waitFor(() => expect(store.blocks).toEqual([{ id: 'b2', name: 'new-block' }]));
    host.emit('compositions-changed');
    await waitFor(() => expect(host.coreCalls()).toContain('getCompositions'));
    expect(new Set(host.coreCalls())).toEqual(new Set([...RESOURCE_QUERIES, 'getCompositions']));
  });

  it('warns when such a reload fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(App);
    await ready();
    host.on('getTools', fail('database is locked'));
    host.emit('resources-changed');
    await waitFor(() =>
      expect(warn).toHaveBeenCalledWith('Reloading resources failed:', 'database is locked'),
    );
  });

  it('reads the open composition again when its own file changed', async () => {
    host.on('getCompositionById', ({ id }) => ({ ...composition, id }));
    host.on('getCompositionMessages', ({ compositionId }) => [
      { id: `m-${compositionId}`, role: 'user', content: [] },
    ]);
    render(App);
    await ready();
    host.calls.length = 0;
    host.emit('active-composition-changed', { compositionId: 'c9', name: 'other' });
    host.emit('active-composition-changed', { compositionId: 'c2', name: 'first' });
    await waitFor(() => expect(store.activeComposition?.id).toBe('c2'));
    expect(store.activeMessages).toEqual([{ id: 'm-c2', role: 'user', content: [] }]);
    expect(host.calls.map((c) => c.args)).not.toContainEqual({ id: 'c9' });
  });

  it('follows the running sends', async () => {
    render(App);
    await ready();
    host.emit('send-state', { sends: {}, liveSessions: [] });
    host.emit('send-state', {
      sends: {
        s1: { state: 'sending', pendingToolCalls: [], currentToolCallIndex: 0, messageCount: 0 },
      },
      liveSessions: ['s1'],
    });
    expect([...sendController.liveSessions]).toEqual(['s1']);
    host.emit('send-state', { sends: {}, liveSessions: [] });
    expect(sendController.liveSessions.size).toBe(0);
  });

  it('writes host console lines and shows host toasts', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(App);
    await ready();
    host.emit('console', { level: 'warn', message: '[Korvella] request body' });
    host.emit('toast', { type: 'success', message: 'Copied' });
    await tick();
    expect(warn).toHaveBeenCalledWith('[Korvella] request body');
    expect(screen.getByText('Copied')).toBeTruthy();
  });

  it('opens the settings dialog from the title bar', async () => {
    render(App);
    await ready();
    screen.getByTitle('Settings').click();
    expect(await screen.findByRole('dialog', { name: 'Settings' })).toBeTruthy();
  });

  it('loads no JSON editor while no dialog that edits JSON opens, however long the page is idle', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      render(App);
      await ready();
      await vi.advanceTimersByTimeAsync(60_000);
    } finally {
      vi.useRealTimers();
    }
    expect(jsonEditorLoads.count).toBe(0);
  });

  it('stops watching and listening when unmounted', async () => {
    const { unmount } = render(App);
    await ready();
    unmount();
    expect(host.coreCalls().at(-1)).toBe('stopWatching');
    host.emit('toast', { type: 'info', message: 'after unmount' });
    window.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: 'late' }));
    expect(toast.items.map((t) => t.message)).toEqual([]);
  });
});
