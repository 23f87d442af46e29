/**
 * The resource changes the views make. Each calls the core operation of its name and, once that
 * has succeeded, updates the store: a created row first in its list, an edited row replaced in
 * place with the changed fields, a deleted row dropped. A failure rejects and changes nothing.
 */
import * as core from './core';
import { csvRecordToString } from './csv-record';
import { previews } from './image-previews';
import { toKorvellaImageUrl } from './images';
import { store, type ListName, type ListRow } from './store.svelte';
import type { AddImageResult, PickedImage } from './types';

async function created<K extends ListName>(list: K, call: Promise<ListRow<K>>) {
  const row = await call;
  store.putFirst(list, row);
  return row;
}

async function edited<K extends ListName>(
  list: K,
  id: string,
  call: Promise<void>,
  changes: () => Partial<ListRow<K>>,
) {
  await call;
  store.replaceRow(list, id, changes());
}

async function deleted(list: ListName, id: string, call: Promise<void>) {
  await call;
  store.dropRow(list, id);
}

export const createBlock = (name: string, content: string) =>
  created('blocks', core.createBlock(name, content));
export const updateBlock = (id: string, content: string) =>
  edited('blocks', id, core.updateBlock(id, content), () => ({ content }));
export const deleteBlock = (id: string) => deleted('blocks', id, core.deleteBlock(id));

export const createTool = (name: string, description: string, parameters: string) =>
  created('tools', core.createTool(name, description, parameters));
export const updateTool = (id: string, description: string, parameters: string) =>
  edited('tools', id, core.updateTool(id, description, parameters), () => ({
    description,
    parameters,
  }));
export const deleteTool = (id: string) => deleted('tools', id, core.deleteTool(id));

export const createResponseFormat = (name: string, content: string) =>
  created('responseFormats', core.createResponseFormat(name, content));
export const updateResponseFormat = (id: string, content: string) =>
  edited('responseFormats', id, core.updateResponseFormat(id, content), () => ({ content }));
export const deleteResponseFormat = (id: string) =>
  deleted('responseFormats', id, core.deleteResponseFormat(id));

export const createRagSpace = (name: string) => created('ragSpaces', core.createRagSpace(name));
export const deleteRagSpace = (id: string) => deleted('ragSpaces', id, core.deleteRagSpace(id));

/** Adds a picked image; one the library already holds is not listed a second time. */
export async function addImage(file: PickedImage): Promise<AddImageResult> {
  const result = await core.addImage(file);
  if (!result.deduplicated) store.putFirst('images', result.imageResource);
  return result;
}

/** Deletes a library image and forgets its preview. */
export async function deleteImage(id: string): Promise<void> {
  const image = store.images.find((row) => row.id === id);
  await core.deleteImage(id);
  if (image) previews.forget(toKorvellaImageUrl(image.filename));
  store.dropRow('images', id);
}

export const createCsv = (name: string, headers: string[], rows: string[][]) =>
  created('csvs', core.createCsv(name, headers, rows));
/** Rewrites a table; its entry takes the new header line and the time of the change. */
export const updateCsv = (
  id: string,
  headers: string[],
  rows: string[][],
  rowIds?: (string | null)[],
) =>
  edited('csvs', id, core.updateCsv(id, headers, rows, rowIds), () => ({
    headers: csvRecordToString(headers),
    updated_at: new Date().toISOString(),
  }));
export const deleteCsv = (id: string) => deleted('csvs', id, core.deleteCsv(id));
