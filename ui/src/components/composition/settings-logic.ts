/** The rules of the composition settings dialog: model search, max tokens, what changed. */
import type { Composition, Model } from '../../lib/types';

export const SHOWN_MODELS = 50;

/** Every model while the search is blank; else those whose name or id holds it, any case. */
export function matchModels(models: readonly Model[], search: string): Model[] {
  if (search.trim() === '') return [...models];
  const needle = search.toLowerCase();
  return models.filter(
    (model) => model.name.toLowerCase().includes(needle) || model.id.toLowerCase().includes(needle),
  );
}

export const modelName = (models: readonly Model[], id: string): string =>
  id === '' ? '' : models.find((model) => model.id === id)?.name || id;

export const MAX_TOKENS_INVALID = 'Max tokens must be a whole number above 0';

export type MaxTokens = { ok: true; value: number | null } | { ok: false; error: string };

/**
 * The field's text as max tokens: empty is none; digits, with a fraction that is dropped, are
 * the number. Zero, a negative value and anything else ("1e3", "abc") are refused rather than
 * read as some other number. `badInput`: the number field held text it could not read.
 */
export function parseMaxTokens(text: string, badInput = false): MaxTokens {
  const trimmed = text.trim();
  if (trimmed === '' && !badInput) return { ok: true, value: null };
  const match = /^\+?(\d+)(\.\d*)?$/.exec(trimmed);
  if (!match || badInput) return { ok: false, error: MAX_TOKENS_INVALID };
  const value = Number(match[1]);
  if (!Number.isSafeInteger(value) || value <= 0) return { ok: false, error: MAX_TOKENS_INVALID };
  return { ok: true, value };
}

export interface SettingsValues {
  model: string;
  temperature: number;
  max_tokens: number | null;
}

/** The dialog's values taken from the composition when it opens. */
export const initialSettings = (composition: Composition): SettingsValues => ({
  model: composition.model ?? '',
  temperature: composition.temperature ?? 1,
  max_tokens: composition.max_tokens ?? null,
});

/** Only the fields that differ from the composition's, by strict equality. */
export function changedSettings(
  composition: Composition,
  values: SettingsValues,
): Partial<SettingsValues> {
  const changes: Partial<SettingsValues> = {};
  if (values.model !== composition.model) changes.model = values.model;
  if (values.temperature !== composition.temperature) changes.temperature = values.temperature;
  if (values.max_tokens !== composition.max_tokens) changes.max_tokens = values.max_tokens;
  return changes;
}
