/**
 * The JSON editor's module, loaded once on first use or just ahead of it: it is most of the page's
 * script, and only the tool and response-format dialogs need it, so a page whose user never opens
 * one never holds it.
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

/**
 * Starts the load when a JSON dialog may be about to open (its tab hovered or shown), so that the
 * dialog's editor is there at once. A failure here is left to the dialog's own load to report.
 */
export function preloadJsonEditor(): void {
  loadJsonEditor().catch(() => {});
}
