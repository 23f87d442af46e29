/**
 * The JSON editor's module, loaded once on first use (or ahead of it, when the page is idle after
 * start-up): it is most of the page's script, and no start-up view needs it.
 */
type JsonEditorModule = typeof import('vanilla-jsoneditor');

let loading: Promise<JsonEditorModule> | undefined;

export function loadJsonEditor(): Promise<JsonEditorModule> {
  loading ??= import('vanilla-jsoneditor').catch((e: unknown) => {
    // A later use may try again.
    loading = undefined;
    throw e;
  });
  return loading;
}
