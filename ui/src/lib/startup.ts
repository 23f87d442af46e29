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
  await core.initDb();
  const theme = await core.getSetting('theme');
  // Applied before the layout shows, so the page never flashes the other theme.
  if (theme) applyTheme(theme);
  await core.ensureDirectories();
  await core.migrateToFilesystem();
  const sync = await core.syncAll();
  if (sync.errors.length > 0) console.warn('Sync errors:', sync.errors);
  await Promise.all([store.loadResources(), store.loadCompositions()]);
  await startWatcher();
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
