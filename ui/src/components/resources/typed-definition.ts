/**
 * What the JSON definition dialogs store from their typed text. Each returns null after putting
 * the refusal in the draft's error line.
 */
import { unwrapSchemaEnvelope } from '../../lib/core';
import { toast } from '../../lib/toast.svelte';
import {
  readToolDefinition,
  ToolDefinitionError,
  type ToolDefinition,
} from '../../lib/tool-definition';
import { UNWRAPPED_ENVELOPE } from './docs';
import type { JsonDraft } from './json-draft.svelte';

/** The tool definition typed last, once the editor has reported it. */
export async function typedTool(draft: JsonDraft): Promise<ToolDefinition | null> {
  await draft.settle();
  draft.error = '';
  if (!draft.parses) {
    draft.error = 'Invalid JSON';
    return null;
  }
  try {
    return readToolDefinition(draft.text);
  } catch (e) {
    if (!(e instanceof ToolDefinitionError)) throw e;
    draft.error = e.message;
    return null;
  }
}

/**
 * The schema typed: the inner schema when the text is the service's request envelope (the
 * editor then shows that schema, and a notification says so), else the text as typed.
 */
export async function typedSchema(draft: JsonDraft): Promise<string | null> {
  if (!draft.parses) {
    draft.error = 'Invalid JSON';
    return null;
  }
  const typed = draft.text;
  const schema = await unwrapSchemaEnvelope(typed);
  if (!schema.unwrapped) return typed;
  draft.setContent(schema.content);
  toast.info(UNWRAPPED_ENVELOPE);
  return schema.content;
}
