import { render, waitFor } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import JsonSchemaEditor from './JsonSchemaEditor.svelte';

afterEach(() => document.documentElement.removeAttribute('data-theme'));

function setup(initialContent: string) {
  const onchange = vi.fn();
  const onerror = vi.fn();
  const view = render(JsonSchemaEditor, { initialContent, onchange, onerror });
  const wrapper = view.container.querySelector('.schema-editor') as HTMLElement;
  return { ...view, onchange, onerror, wrapper };
}

describe('JsonSchemaEditor', () => {
  it('shows text that does not parse as it is, and reports nothing until edited', async () => {
    const { wrapper, onchange, onerror } = setup('{"a": ');
    // The editor's module is loaded on first use, which takes a while under the test runner.
    await waitFor(() => expect(wrapper.querySelector('.cm-content')?.textContent).toBe('{"a": '), {
      timeout: 10000,
    });
    expect(onchange).not.toHaveBeenCalled();
    expect(onerror).not.toHaveBeenCalled();
    // The wait above may take up to 10 s on a busy machine: the case needs more than the
    // runner's default 5 s.
  }, 15000);

  it('setContent reports the text unchanged, parsing or not', async () => {
    const { component, onchange, onerror } = setup('{}');
    component.setContent('{"b": 1}');
    component.setContent('not json');
    expect(onchange.mock.calls).toEqual([['{"b": 1}'], ['not json']]);
    expect(onerror).not.toHaveBeenCalled();
  });

  it('follows the theme attribute', async () => {
    const { wrapper } = setup('{}');
    expect(wrapper.classList.contains('jse-theme-dark')).toBe(false);
    document.documentElement.setAttribute('data-theme', 'dark');
    await waitFor(() => expect(wrapper.classList.contains('jse-theme-dark')).toBe(true));
    document.documentElement.setAttribute('data-theme', 'other');
    await waitFor(() => expect(wrapper.classList.contains('jse-theme-dark')).toBe(false));
    await tick();
  });
});
