import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { store } from '../../lib/store.svelte';
import { installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import { catchUnhandledRejections } from '../../lib/testing/rejections';
import { composition } from '../../lib/testing/rows';
import CompositionPanel from './CompositionPanel.svelte';
import CompositionSelector from './CompositionSelector.svelte';
import CompositionSettingsModal from './CompositionSettingsModal.svelte';
import ResponseFormatCard from './ResponseFormatCard.svelte';
import ToolCard from './ToolCard.svelte';

const opened = composition('c');

let host: FakeHost;
const failures = catchUnhandledRejections();

beforeEach(() => {
  store.closeComposition();
  store.compositions = [opened];
  store.activeComposition = { ...opened };
  store.models = [];
});
afterEach(() => {
  host?.restore();
  store.tools = [];
  store.responseFormats = [];
});

describe('a control whose save failed shows the stored value again', () => {
  it('the response-format list', async () => {
    store.responseFormats = [
      { id: 'f', name: 'answer', content: '{}', created_at: '', updated_at: '' },
    ];
    host = installFakeHost({
      updateComposition: () => {
        throw 'disk full';
      },
    });
    render(ResponseFormatCard);
    const list = screen.getByLabelText('Response format') as HTMLSelectElement;
    list.value = 'answer';
    await fireEvent.change(list);
    await waitFor(() => expect(failures).toEqual(['disk full']));
    expect(list.value).toBe('');
    expect(store.activeComposition?.response_format).toBeNull();
  });

  it("a tool's box", async () => {
    store.tools = [
      { id: 't', name: 'clock', description: '', parameters: '{}', created_at: '', updated_at: '' },
    ];
    host = installFakeHost({
      setToolLink: () => {
        throw 'disk full';
      },
    });
    render(ToolCard);
    const box = screen.getByRole('checkbox') as HTMLInputElement;
    await fireEvent.click(box);
    await waitFor(() => expect(failures).toEqual(['disk full']));
    expect(box.checked).toBe(false);
    expect(store.activeToolLinks).toEqual([]);
  });
});

describe('the tool card', () => {
  const tools = (count: number) =>
    Array.from({ length: count }, (_, i) => ({
      id: `t${i}`,
      name: `tool-${i}`,
      description: '',
      parameters: '{}',
      created_at: '',
      updated_at: '',
    }));
  const boxes = () => screen.getAllByRole('checkbox') as HTMLInputElement[];

  it('shows every tool of a short list, checked where an enabled link is', () => {
    store.tools = tools(200);
    store.activeToolLinks = [
      { composition_id: 'c', tool_id: 't1', enabled: 1 },
      { composition_id: 'c', tool_id: 't2', enabled: 0 },
    ];
    render(ToolCard);
    expect(boxes()).toHaveLength(200);
    expect(
      boxes()
        .map((box) => box.checked)
        .slice(0, 3),
    ).toEqual([false, true, false]);
  });

  it('draws only the rows near the view of a long list', () => {
    store.tools = tools(5000);
    store.activeToolLinks = [{ composition_id: 'c', tool_id: 't0', enabled: 1 }];
    render(ToolCard);
    expect(boxes().length).toBeGreaterThan(0);
    expect(boxes().length).toBeLessThan(100);
    expect(screen.getByText('tool-0')).toBeTruthy();
    expect(boxes()[0].checked).toBe(true);
  });
});

describe('the settings dialog', () => {
  it('fetches the model list again when it opens on an empty list', async () => {
    host = installFakeHost({
      fetchModels: () => [{ id: 'a/b', name: 'AB', pricing: null, context_length: null }],
    });
    render(CompositionSettingsModal, { onclose: () => {} });
    await waitFor(() => expect(store.models.map((m) => m.id)).toEqual(['a/b']));
    expect(host.coreCalls()).toEqual(['fetchModels']);
  });

  it('refuses max tokens of 0 and keeps Save disabled', async () => {
    store.models = [{ id: 'a/b', name: 'AB', pricing: null, context_length: null }];
    host = installFakeHost({});
    render(CompositionSettingsModal, { onclose: () => {} });
    const field = screen.getByPlaceholderText('auto');
    await fireEvent.input(field, { target: { value: '0' } });
    expect(screen.getByText('Max tokens must be a whole number above 0')).toBeTruthy();
    expect((screen.getByText('Save') as HTMLButtonElement).disabled).toBe(true);
  });

  it('keeps the model list closed when the dialog focuses the field as it opens', async () => {
    store.models = [{ id: 'a/b', name: 'AB', pricing: null, context_length: null }];
    host = installFakeHost({});
    render(CompositionSettingsModal, { onclose: () => {} });
    const field = screen.getByLabelText('Model');
    await fireEvent.focus(field);
    expect(screen.queryByRole('listbox')).toBeNull();
    await new Promise((done) => requestAnimationFrame(done));
    await fireEvent.blur(field);
    await fireEvent.focus(field);
    expect(screen.getByRole('option', { name: 'AB' })).toBeTruthy();
    await fireEvent.mouseDown(screen.getByRole('option', { name: 'AB' }));
    expect(screen.queryByRole('listbox')).toBeNull();
    // A click on the field that already has focus opens it again.
    await fireEvent.click(field);
    expect(screen.getByRole('listbox')).toBeTruthy();
  });
});

describe('the panel', () => {
  it('starts one send for a double press while the first is being started, and one per Ctrl+Enter', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    host = installFakeHost({
      fetchModels: () => [],
      send: async () => {
        await gate;
        return { refusal: 'Select a model first', session: null };
      },
    });
    render(CompositionPanel);
    const send = screen.getByText('Send');
    await fireEvent.click(send);
    await fireEvent.click(send);
    await fireEvent.keyDown(window, { key: 'Enter', ctrlKey: true });
    release();
    await waitFor(() =>
      expect(screen.getByTestId('send-alert').textContent).toMatch(/Select a model first/),
    );
    expect(host.coreCalls().filter((c) => c === 'send')).toHaveLength(1);
    await fireEvent.keyDown(window, { key: 'Enter', ctrlKey: true });
    await fireEvent.keyDown(window, { key: 'Enter', ctrlKey: true, repeat: true });
    await waitFor(() => expect(host.coreCalls().filter((c) => c === 'send')).toHaveLength(2));
  });
});

describe('the selects follow the store', () => {
  const options = (select: HTMLSelectElement) =>
    [...select.options].map(
      (option) => `${option.value}=${option.text}${option.disabled ? '!' : ''}`,
    );

  it('the composition list: its rows, the open one, the placeholder while none is open', async () => {
    store.compositions = [opened, composition('d')];
    render(CompositionSelector);
    const list = screen.getByLabelText('Composition') as HTMLSelectElement;
    expect([options(list), list.value]).toEqual([['c=c', 'd=d'], 'c']);

    store.putFirst('compositions', composition('n'));
    await tick();
    expect([options(list), list.value]).toEqual([['n=n', 'c=c', 'd=d'], 'c']);

    store.closeComposition();
    await tick();
    expect([options(list), list.value]).toEqual([
      ['=Select composition...!', 'n=n', 'c=c', 'd=d'],
      '',
    ]);
  });

  it('the response-format list: None first, then the formats by name, the stored one selected', async () => {
    const format = (id: string, name: string) => ({
      id,
      name,
      content: '{}',
      created_at: '',
      updated_at: '',
    });
    store.responseFormats = [format('f1', 'answer'), format('f2', 'score')];
    store.activeComposition = { ...opened, response_format: 'score' };
    render(ResponseFormatCard);
    const list = screen.getByLabelText('Response format') as HTMLSelectElement;
    expect([options(list), list.value]).toEqual([
      ['=None', 'answer=answer', 'score=score'],
      'score',
    ]);

    store.responseFormats = [format('f2', 'score'), format('f3', 'verdict')];
    await tick();
    expect([options(list), list.value]).toEqual([
      ['=None', 'score=score', 'verdict=verdict'],
      'score',
    ]);

    store.applyCompositionChanges(opened.id, { response_format: null });
    await tick();
    expect(list.value).toBe('');
  });
});
