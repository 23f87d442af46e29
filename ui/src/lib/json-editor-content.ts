/** How the JSON schema editor turns texts into editor content and editor changes into reports. */

export type EditorContent = { json: unknown } | { text: string };

/** The parsed value when the text is JSON, so the editor shows it in its own formatting. */
export function toEditorContent(text: string): EditorContent {
  try {
    return { json: JSON.parse(text) };
  } catch {
    return { text };
  }
}

export type ChangeReport = { text: string } | { error: string };

/**
 * A change of the editor as the dialog sees it: text that parses (a structured edit is written
 * out indented by 2 blanks), or the parser's message for text that does not.
 */
export function reportChange(content: EditorContent): ChangeReport {
  if ('json' in content && content.json !== undefined) {
    return { text: JSON.stringify(content.json, null, 2) };
  }
  const text = 'text' in content ? content.text : '';
  try {
    JSON.parse(text);
    return { text };
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
}
