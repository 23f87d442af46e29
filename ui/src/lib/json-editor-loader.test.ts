// The JSON editor's module is loaded when a JSON dialog is first opened, and the dialog opens only
// once the load has settled. Each case starts from a page that has not loaded it yet.
import { beforeEach, describe, expect, it, vi } from 'vitest';

// Each load of the module waits for the test to settle it.
const imports: { resolve: () => void; reject: (e: Error) => void }[] = [];

let loader: typeof import('./json-editor-loader');
beforeEach(async () => {
  imports.length = 0;
  vi.resetModules();
  vi.doMock('vanilla-jsoneditor', async () => {
    await new Promise<void>((resolve, reject) => imports.push({ resolve, reject }));
    return { createJSONEditor: () => ({}) };
  });
  loader = await import('./json-editor-loader');
});

// Lets the settled import reach the loader and the openings waiting on it.
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('openWithJsonEditor', () => {
  it('loads the module once, opens the latest of the presses made while it loads, then at once', async () => {
    const first = vi.fn();
    const second = vi.fn();
    loader.openWithJsonEditor(first);
    loader.openWithJsonEditor(second);
    await settled();
    expect(imports).toHaveLength(1);
    expect(first).not.toHaveBeenCalled();
    expect(second).not.toHaveBeenCalled();

    imports[0].resolve();
    await settled();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
    expect(loader.loadedJsonEditor()).toBeDefined();

    const later = vi.fn();
    loader.openWithJsonEditor(later);
    expect(later).toHaveBeenCalledOnce();
    await loader.loadJsonEditor();
    expect(imports).toHaveLength(1);
  });

  it('opens the dialog on a failed load, keeps the failure for it, and loads again at the next press', async () => {
    const first = vi.fn(() => loader.jsonEditorFailure());
    loader.openWithJsonEditor(first);
    await settled();
    imports[0].reject(new Error('no such chunk'));
    await settled();
    expect(first).toHaveBeenCalledOnce();
    // The dialog that opens finds the failure and no module.
    expect(first.mock.results[0].value).toEqual({ error: expect.any(Error) });
    expect(loader.loadedJsonEditor()).toBeUndefined();

    const second = vi.fn();
    loader.openWithJsonEditor(second);
    await settled();
    expect(imports).toHaveLength(2);
    expect(second).not.toHaveBeenCalled();
    imports[1].resolve();
    await settled();
    expect(second).toHaveBeenCalledOnce();
    expect(loader.jsonEditorFailure()).toBeUndefined();
    expect(loader.loadedJsonEditor()).toBeDefined();
  });
});

describe('warmJsonEditor', () => {
  it('starts the one load that a press made meanwhile waits for', async () => {
    loader.warmJsonEditor();
    loader.warmJsonEditor();
    const open = vi.fn();
    loader.openWithJsonEditor(open);
    await settled();
    expect(imports).toHaveLength(1);
    expect(open).not.toHaveBeenCalled();
    imports[0].resolve();
    await settled();
    expect(open).toHaveBeenCalledOnce();
    loader.warmJsonEditor();
    expect(imports).toHaveLength(1);
  });

  it('leaves a failed load to the next press, which loads again', async () => {
    loader.warmJsonEditor();
    await settled();
    imports[0].reject(new Error('no such chunk'));
    await settled();
    const open = vi.fn();
    loader.openWithJsonEditor(open);
    await settled();
    expect(imports).toHaveLength(2);
    imports[1].resolve();
    await settled();
    expect(open).toHaveBeenCalledOnce();
    expect(loader.jsonEditorFailure()).toBeUndefined();
  });
});
