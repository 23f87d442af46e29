/**
 * The page's start-up: every step waited for, in order. A failure of any step before the watcher
 * stops the sequence and rejects; the watcher's own failure only warns.
 */
import * as core from './core';
import { errorMessage } from './errors';
import { store } from './store.svelte';
import { applyTheme } from './theme';
import { toast } from './toast.svelte';

export const WATCHER_FAILED = "File watcher could not start — external edits won't be detected";

export async function runStartup(): Promise<void> {
  step('start');
  await core.initDb();
  step('initDb');
  const theme = await core.getSetting('theme');
  // Applied before the layout shows, so the page never flashes the other theme.
  if (theme) applyTheme(theme);
  step('getSetting');
  await core.ensureDirectories();
  step('ensureDirectories');
  await core.migrateToFilesystem();
  step('migrateToFilesystem');
  const sync = await core.syncAll();
  if (sync.errors.length > 0) console.warn('Sync errors:', sync.errors);
  step('syncAll');
  await Promise.all([store.loadResources(), store.loadCompositions()]);
  step('load');
  await startWatcher();
  step('startWatching');
}

// Marks on the page's performance timeline, so a benchmark can tell where start-up time goes.
function step(name: string): void {
  performance.mark(`startup:${name}`);
}

// The core reports its own start failure and resolves; a rejected call means the same to the user.
async function startWatcher(): Promise<void> {
  try {
    await core.startWatching();
  } catch (e) {
    console.warn('File watcher failed to start:', errorMessage(e));
    toast.error(WATCHER_FAILED);
  }
}
