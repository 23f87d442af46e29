// The editor component replaced by a stub, to drive its change reports directly.
import { render } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { validateToolDefinition } from '../../lib/validators';
import JsonSchemaEditor from './JsonSchemaEditor.svelte';

const created = vi.hoisted(() => [] as { props: Record<string, unknown>; set: unknown }[]);

vi.mock('vanilla-jsoneditor', () => ({
  Mode: { text: 'text', tree: 'tree', table: 'table' },
  createJSONEditor: ({ props }: { props: Record<string, unknown> }) => {
    const editor = { props, set: vi.fn(), destroy: vi.fn(async () => {}) };
    created.push(editor);
    return editor;
  },
}));

type OnChange = (content: unknown) => void;

async function setup() {
  created.length = 0;
  const onchange = vi.fn();
  const onerror = vi.fn();
  const view = render(JsonSchemaEditor, {
    initialContent: '{"name": "x"}',
    onchange,
    onerror,
    validator: validateToolDefinition,
  });
  // The editor's module loads on first use: the editor exists a moment after the component.
  await vi.waitFor(() => expect(created).toHaveLength(1));
  const editor = created[0];
  return { view, editor, onchange, onerror, change: editor.props.onChange as OnChange };
}

describe('JsonSchemaEditor reports', () => {
  it('hosts the editor in text mode with its bars and the validator unchanged', async () => {
    const { editor } = await setup();
    expect(editor.props).toMatchObject({
      content: { json: { name: 'x' } },
      mode: 'text',
      mainMenuBar: true,
      navigationBar: false,
      statusBar: true,
      validator: validateToolDefinition,
    });
  });

  it('reports text that does not parse to onerror only, then the fix to both', async () => {
    const { change, onchange, onerror } = await setup();
    change({ text: '{"name": ' });
    expect(onerror).toHaveBeenCalledWith(expect.any(String));
    expect(onerror.mock.calls[0][0]).not.toBeNull();
    expect(onchange).not.toHaveBeenCalled();

    change({ text: '{"name": "y"}' });
    expect(onerror).toHaveBeenLastCalledWith(null);
    expect(onchange).toHaveBeenCalledWith('{"name": "y"}');
  });

  it('writes an edit made in a structured view as indented JSON', async () => {
    const { change, onchange, onerror } = await setup();
    change({ json: { a: 1 } });
    expect(onerror).toHaveBeenCalledWith(null);
    expect(onchange).toHaveBeenCalledWith('{\n  "a": 1\n}');
  });

  it('setContent gives the editor the parsed value, or the text', async () => {
    const { view, editor } = await setup();
    view.component.setContent('[1]');
    view.component.setContent('oops');
    expect((editor.set as ReturnType<typeof vi.fn>).mock.calls).toEqual([
      [{ json: [1] }],
      [{ text: 'oops' }],
    ]);
  });

  it('opens on the text given before its module loaded, and reports it once', async () => {
    created.length = 0;
    const onchange = vi.fn();
    const view = render(JsonSchemaEditor, { initialContent: '{}', onchange });
    view.component.setContent('[2]');
    await vi.waitFor(() => expect(created).toHaveLength(1));
    expect(created[0].props.content).toEqual({ json: [2] });
    expect(created[0].set).not.toHaveBeenCalled();
    expect(onchange.mock.calls).toEqual([['[2]']]);
  });
});
