// The resource dialogs and lists against a fake host, the JSON editor component replaced by a stub
// whose text a test sets as typing would.
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { store } from '../../lib/store.svelte';
import { toast } from '../../lib/toast.svelte';
import { answer, fail, installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import type { Block, ImageResource, Tool } from '../../lib/types';
import BlockCreateModal from './BlockCreateModal.svelte';
import BlockList from './BlockList.svelte';
import ImageList from './ImageList.svelte';
import ResponseFormatCreateModal from './ResponseFormatCreateModal.svelte';
import ToolCreateModal from './ToolCreateModal.svelte';
import ToolEditModal from './ToolEditModal.svelte';

const editors = vi.hoisted(
  () => [] as { text: string; onChange: (content: { text: string }) => void }[],
);

vi.mock('vanilla-jsoneditor', () => ({
  Mode: { text: 'text' },
  createJSONEditor: ({ props }: { props: Record<string, unknown> }) => {
    const initial = props.content as { json?: unknown; text?: string };
    const editor = {
      text: 'json' in initial ? JSON.stringify(initial.json, null, 2) : (initial.text ?? ''),
      onChange: props.onChange as (content: { text: string }) => void,
      get: () => ({ text: editor.text }),
      set: (content: { json?: unknown; text?: string }) => {
        editor.text = 'json' in content ? JSON.stringify(content.json, null, 2) : content.text!;
      },
      destroy: async () => {},
    };
    editors.push(editor);
    return editor;
  },
}));

/**
 * Types into the editor and leaves it for a button: as the component does, it reports the text
 * from a zero-delay timer, so the report arrives after the button's click handler has started.
 */
async function typeJson(text: string) {
  // The editor's module loads on first use: the editor exists a moment after the dialog.
  await vi.waitFor(() => expect(editors.length).toBeGreaterThan(0));
  const editor = editors.at(-1)!;
  editor.text = text;
  setTimeout(() => editor.onChange({ text }), 0);
}

const block = (name: string): Block => ({
  id: `id-${name}`,
  name,
  content: '',
  created_at: 't',
  updated_at: 't',
});

let host: FakeHost;
beforeEach(() => {
  editors.length = 0;
  store.blocks = [];
  store.tools = [];
  store.responseFormats = [];
  store.images = [];
  store.editingBlockName = null;
});
afterEach(() => host?.restore());

const errorLine = () => document.querySelector('p.text-error')?.textContent;

describe('BlockCreateModal', () => {
  it('normalises the name as typed, creates without outer hyphens, and ignores a second press', async () => {
    let finish: (value: Block) => void = () => {};
    host = installFakeHost({
      isNameAvailable: answer(true),
      createBlock: () => new Promise((resolve) => (finish = resolve)),
    });
    const onclose = vi.fn();
    render(BlockCreateModal, { onclose });
    const name = screen.getByPlaceholderText('your-block-name') as HTMLInputElement;
    await fireEvent.input(name, { target: { value: 'My Table!' } });
    expect(name.value).toBe('my-table');
    await fireEvent.input(name, { target: { value: '-x-' } });
    await fireEvent.input(screen.getByPlaceholderText('Content...'), {
      target: { value: '\n  text\n' },
    });
    await fireEvent.click(screen.getByText('Create'));
    await fireEvent.click(screen.getByText('Create'));
    await waitFor(() => expect(host.coreCalls()).toContain('createBlock'));
    finish({ ...block('x'), content: '\n  text\n' });
    await waitFor(() => expect(onclose).toHaveBeenCalledOnce());
    expect(host.coreCalls()).toEqual(['isNameAvailable', 'createBlock']);
    expect(host.calls[1].args).toEqual({ name: 'x', content: '\n  text\n' });
    expect(store.blocks.map((b) => b.name)).toEqual(['x']);
  });

  it('refuses an empty and a taken name in its error line', async () => {
    host = installFakeHost({ isNameAvailable: answer(false) });
    render(BlockCreateModal, { onclose: vi.fn() });
    const name = screen.getByPlaceholderText('your-block-name');
    await fireEvent.input(name, { target: { value: '---' } });
    await fireEvent.click(screen.getByText('Create'));
    await waitFor(() => expect(errorLine()).toBe('Name is required'));
    await fireEvent.input(name, { target: { value: 'taken' } });
    await fireEvent.click(screen.getByText('Create'));
    await waitFor(() => expect(errorLine()).toBe('Name already in use'));
    expect(host.coreCalls()).toEqual(['isNameAvailable']);
  });

  it('asks before Cancel throws typed text away', async () => {
    host = installFakeHost();
    const onclose = vi.fn();
    render(BlockCreateModal, { onclose });
    await fireEvent.input(screen.getByPlaceholderText('Content...'), { target: { value: 'x' } });
    await fireEvent.click(screen.getByText('Cancel'));
    expect(screen.getByText('Discard unsaved changes?')).toBeTruthy();
    expect(onclose).not.toHaveBeenCalled();
    await fireEvent.click(screen.getByText('Discard'));
    expect(onclose).toHaveBeenCalledOnce();
  });
});

describe('BlockList', () => {
  it('opens the block editor by name and shows content as text', async () => {
    host = installFakeHost();
    store.blocks = [{ ...block('intro'), content: '<b>bold</b>' }, block('empty')];
    render(BlockList);
    expect(screen.getByText('<b>bold</b>').tagName).toBe('PRE');
    expect(screen.getByText('(empty)')).toBeTruthy();
    await fireEvent.click(screen.getAllByText('Edit')[0]);
    expect(store.editingBlockName).toBe('intro');
  });
});

describe('ToolCreateModal', () => {
  it('creates from the text typed last, reported only after the click', async () => {
    host = installFakeHost({
      isNameAvailable: answer(true),
      createTool: ({ name, description, parameters }) => ({
        id: '1',
        name,
        description,
        parameters,
      }),
    });
    const onclose = vi.fn();
    render(ToolCreateModal, { onclose });
    await fireEvent.click(screen.getByText('Create'));
    await waitFor(() => expect(errorLine()).toBe('Tool definition must include a "name" field'));
    await typeJson(
      '{"type": "function", "function": {"name": "Get Weather", "parameters": {"a": 1}}}',
    );
    await fireEvent.click(screen.getByText('Create'));
    await waitFor(() => expect(onclose).toHaveBeenCalledOnce());
    expect(host.calls.at(-1)!.args).toEqual({
      name: 'get-weather',
      description: '',
      parameters: '{"a":1}',
    });
    expect(store.tools.map((t) => t.name)).toEqual(['get-weather']);
  });

  it('refuses a taken name and text that does not parse', async () => {
    host = installFakeHost({ isNameAvailable: answer(false) });
    render(ToolCreateModal, { onclose: vi.fn() });
    await typeJson('{"name": "search", "description": "d"}');
    await fireEvent.click(screen.getByText('Create'));
    await waitFor(() => expect(errorLine()).toBe('Name "search" is already in use'));
    await typeJson('{"name": ');
    await fireEvent.click(screen.getByText('Create'));
    await waitFor(() => expect(errorLine()).toBe('Invalid JSON'));
  });
});

// A normalised name holds only a-z, 0-9, "-" and "_": of the core's refusals, only its length can
// meet one, shown in the error line before anything is sent.
describe('a name too long for its file', () => {
  const tooLong = (limit: number) =>
    `Name is too long (at most ${limit} characters; accented letters, symbols and other scripts count 2 to 4 each)`;

  it.each([
    {
      dialog: 'New Block',
      limit: 252,
      open: async (name: string) => {
        render(BlockCreateModal, { onclose: vi.fn() });
        await fireEvent.input(screen.getByPlaceholderText('your-block-name'), {
          target: { value: name },
        });
      },
    },
    {
      dialog: 'New Response Format',
      limit: 250,
      open: async (name: string) => {
        render(ResponseFormatCreateModal, { onclose: vi.fn() });
        await fireEvent.input(screen.getByPlaceholderText('your-format-name'), {
          target: { value: name },
        });
      },
    },
    {
      dialog: 'New Tool',
      limit: 250,
      open: async (name: string) => {
        render(ToolCreateModal, { onclose: vi.fn() });
        await typeJson(JSON.stringify({ name, parameters: { type: 'object' } }));
      },
    },
  ])(
    'in $dialog: one character over the limit is refused before anything is sent',
    async ({ limit, open }) => {
      host = installFakeHost({ isNameAvailable: answer(false) });
      await open('n'.repeat(limit + 1));
      await fireEvent.click(screen.getByText('Create'));
      await waitFor(() => expect(errorLine()).toBe(tooLong(limit)));
      expect(host.coreCalls()).toEqual([]);
    },
  );
});

describe('ToolEditModal', () => {
  const tool: Tool = {
    id: 't1',
    name: 'search',
    description: 'd',
    parameters: '{}',
    created_at: 't',
    updated_at: 't',
  };

  it('keeps the dialog and its text when the row has gone', async () => {
    const unhandled = vi.fn();
    const take = (event: PromiseRejectionEvent) => {
      event.preventDefault();
      unhandled(event.reason);
    };
    window.addEventListener('unhandledrejection', take);
    try {
      host = installFakeHost({ updateTool: fail('Tool not found') });
      store.tools = [tool];
      const onclose = vi.fn();
      render(ToolEditModal, { tool, onclose });
      await typeJson('{"name": "search", "description": "new"}');
      await fireEvent.click(screen.getByText('Save'));
      await waitFor(() => expect(unhandled).toHaveBeenCalledWith('Tool not found'));
      expect(onclose).not.toHaveBeenCalled();
      expect(editors[0].text).toBe('{"name": "search", "description": "new"}');
      expect(store.tools[0].description).toBe('d');
    } finally {
      window.removeEventListener('unhandledrejection', take);
    }
  });

  it('refuses a rename and stores a bare schema whole', async () => {
    host = installFakeHost({ updateTool: answer(null) });
    store.tools = [tool];
    const onclose = vi.fn();
    render(ToolEditModal, { tool, onclose });
    await typeJson('{"name": "other"}');
    await fireEvent.click(screen.getByText('Save'));
    await waitFor(() => expect(errorLine()).toBe('Cannot rename tool — name must stay "search"'));
    await typeJson('{"type": "object"}');
    await fireEvent.click(screen.getByText('Save'));
    await waitFor(() => expect(onclose).toHaveBeenCalledOnce());
    expect(host.calls.at(-1)!.args).toEqual({
      id: 't1',
      description: '',
      parameters: '{"type": "object"}',
    });
    expect(store.tools[0]).toMatchObject({ description: '', parameters: '{"type": "object"}' });
  });
});

describe('ResponseFormatCreateModal', () => {
  it('stores the inner schema of an envelope, shows it in the editor and says so', async () => {
    const inner = '{\n  "type": "object"\n}';
    host = installFakeHost({
      isNameAvailable: answer(true),
      unwrapSchemaEnvelope: answer({ content: inner, unwrapped: true }),
      createResponseFormat: ({ name, content }) => ({ id: '1', name, content }),
    });
    const info = vi.spyOn(toast, 'info');
    const onclose = vi.fn();
    render(ResponseFormatCreateModal, { onclose });
    await fireEvent.input(screen.getByPlaceholderText('your-format-name'), {
      target: { value: 'answer' },
    });
    await typeJson(
      '{"type": "json_schema", "json_schema": {"name": "a", "schema": {"type": "object"}}}',
    );
    await fireEvent.click(screen.getByText('Create'));
    await waitFor(() => expect(onclose).toHaveBeenCalledOnce());
    expect(info).toHaveBeenCalledWith(
      'Unwrapped response_format envelope — only the inner schema is needed.',
    );
    expect(editors[0].text).toBe(inner);
    expect(host.calls.at(-1)!.args).toEqual({ name: 'answer', content: inner });
    expect(store.responseFormats.map((f) => f.content)).toEqual([inner]);
  });
});

describe('ImageList', () => {
  const image = (name: string): ImageResource => ({
    id: `id-${name}`,
    name,
    filename: `${name}.png`,
    content_hash: name,
    mime_type: 'image/png',
    size_bytes: 1536,
    created_at: 't',
  });

  it('adds files in turn: a failure is notified, a duplicate silent, the newest first', async () => {
    host = installFakeHost({
      resolveImageUrl: answer('data:image/png;base64,AA=='),
      addImage: ({ file }) => {
        const { name } = file as { name: string };
        if (name === 'b.png') throw '"b.png" is not a PNG, JPEG, GIF or WebP image';
        if (name === 'old.png') return { imageResource: image('a'), url: 'u', deduplicated: true };
        return { imageResource: image(name.slice(0, -4)), url: 'u', deduplicated: false };
      },
    });
    const error = vi.spyOn(toast, 'error');
    render(ImageList);
    const input = screen.getByTestId('image-input') as HTMLInputElement;
    const files = ['a.png', 'b.png', 'c.png', 'old.png'].map(
      (name) => new File(['x'], name, { type: 'image/png' }),
    );
    const huge = new File(['x'], 'huge.png');
    Object.defineProperty(huge, 'size', { value: 21 * 1024 * 1024 });
    Object.defineProperty(input, 'files', { value: [...files, huge], configurable: true });
    await fireEvent.change(input);
    await waitFor(() => expect(error).toHaveBeenCalledTimes(2));
    expect(error.mock.calls).toEqual([
      ['Failed to add image: "b.png" is not a PNG, JPEG, GIF or WebP image'],
      ['Failed to add image: "huge.png" is over the 20 MB limit for images'],
    ]);
    expect(store.images.map((i) => i.name)).toEqual(['c', 'a']);
    expect(host.coreCalls().filter((c) => c === 'addImage')).toHaveLength(4);
    await waitFor(() => expect(screen.getAllByTestId('image-tile')).toHaveLength(2));
    expect(screen.getAllByText('1.5 KB')).toHaveLength(2);
  });
});
