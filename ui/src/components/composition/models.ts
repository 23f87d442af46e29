import * as core from '../../lib/core';
import { store } from '../../lib/store.svelte';

let fetching: Promise<void> | null = null;

/**
 * Fills the model list when it is empty: when the toolbar first shows, and again whenever the
 * settings dialog opens on an empty list, so that a start without network is not stuck without
 * models for the whole run. One fetch at a time; a failure goes to the console only.
 */
export function ensureModels(): Promise<void> {
  if (store.models.length > 0) return Promise.resolve();
  fetching ??= core
    .fetchModels()
    .then((models) => {
      if (store.models.length === 0) store.setModels(models);
    })
    .catch((e) => console.error('Failed to fetch models:', e))
    .finally(() => {
      fetching = null;
    });
  return fetching;
}
