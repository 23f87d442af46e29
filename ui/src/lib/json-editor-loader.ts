/**
 * The JSON editor's module, loaded once, when a dialog that edits JSON is first opened: it is most
 * of the page's script and memory, and a page whose user never opens such a dialog never holds it.
 */
type JsonEditorModule = typeof import('vanilla-jsoneditor');

let loading: Promise<JsonEditorModule> | undefined;
let loaded: JsonEditorModule | undefined;
let failed: { error: unknown } | undefined;

export function loadJsonEditor(): Promise<JsonEditorModule> {
  loading ??= import('vanilla-jsoneditor').then(
    (module) => {
      loaded = module;
      failed = undefined;
      return module;
    },
    (e: unknown) => {
      // A later use may try again.
      loading = undefined;
      failed = { error: e };
      throw e;
    },
  );
  return loading;
}

/** The module once it has loaded: an editor made from it is there in its dialog's first frame. */
export function loadedJsonEditor(): JsonEditorModule | undefined {
  return loaded;
}

/** The failure of the last load, until another load is started. */
export function jsonEditorFailure(): { error: unknown } | undefined {
  return failed;
}

// The opening asked for while the module loads: the latest press only, so one dialog opens.
let pendingOpen: (() => void) | undefined;

/**
 * Opens a dialog that edits JSON once the editor's module is there, so that the dialog appears
 * whole and nothing in it moves when its editor arrives. A press while the module loads replaces
 * the earlier one's opening. A failed load opens the dialog too, which then shows the failure; the
 * next press tries the load again.
 */
export function openWithJsonEditor(open: () => void): void {
  if (loaded) {
    open();
    return;
  }
  const started = pendingOpen !== undefined;
  pendingOpen = open;
  if (started) return;
  const settle = () => {
    const run = pendingOpen!;
    pendingOpen = undefined;
    run();
  };
  loadJsonEditor().then(settle, settle);
}

/**
 * Starts loading the module ahead of a likely press (the pointer over a button that opens a JSON
 * dialog), so the dialog opens sooner; a failure here is left for the press to meet again.
 */
export function warmJsonEditor(): void {
  if (loaded) return;
  loadJsonEditor().catch(() => {});
}
