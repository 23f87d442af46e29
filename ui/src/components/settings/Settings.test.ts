import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { store } from '../../lib/store.svelte';
import { installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import Settings from './Settings.svelte';

const KEYS = ['openrouter_api_key', 'default_model', 'chunk_separator', 'chunk_size', 'theme'];

let host: FakeHost;
let stored: Record<string, string | null>;
let unhandled: ReturnType<typeof vi.fn<(reason: unknown) => void>>;
// Stands in for the shell's handler of unhandled failures.
const take = (event: PromiseRejectionEvent) => {
  event.preventDefault();
  unhandled(event.reason);
};

beforeEach(() => {
  stored = {};
  unhandled = vi.fn();
  window.addEventListener('unhandledrejection', take);
  host = installFakeHost({
    getSetting: ({ key }) => stored[key as string] ?? null,
    setSetting: ({ key, value }) => void (stored[key as string] = value as string | null),
  });
  store.settingsOpen = true;
  document.documentElement.removeAttribute('data-theme');
});

afterEach(() => {
  host.restore();
  window.removeEventListener('unhandledrejection', take);
});

const theme = () => document.documentElement.getAttribute('data-theme');
const field = (legend: string) =>
  screen.getByText(legend).closest('fieldset')!.querySelector('input, textarea') as
    HTMLInputElement | HTMLTextAreaElement;
const loaded = () => waitFor(() => expect(host.calls).toHaveLength(5));
const saved = () => waitFor(() => expect(store.settingsOpen).toBe(false));

describe('Settings', () => {
  it('reads the five settings in order and shows the defaults when nothing is stored', async () => {
    render(Settings);
    await loaded();
    expect(host.calls.map((c) => c.args.key)).toEqual(KEYS);
    expect(field('OpenRouter API Key').value).toBe('');
    expect(field('OpenRouter API Key').type).toBe('password');
    expect(field('Default Model').value).toBe('');
    expect(field('Chunk Separator').value).toBe('\n---\n');
    expect(field('Default Chunk Size (chars)').value).toBe('512');
    expect(screen.getByRole('button', { name: 'Light' }).className).toContain('btn-primary');
    expect(screen.getByRole('button', { name: 'Dark' }).className).toContain('btn-ghost');
  });

  it('saves all five keys in order, unchanged ones included', async () => {
    render(Settings);
    await loaded();
    host.calls.length = 0;
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await saved();
    expect(host.calls.map((c) => [c.cmd, c.args.key, c.args.value])).toEqual([
      ['plugin:core|setSetting', 'openrouter_api_key', ''],
      ['plugin:core|setSetting', 'default_model', ''],
      ['plugin:core|setSetting', 'chunk_separator', '\n---\n'],
      ['plugin:core|setSetting', 'chunk_size', '512'],
      ['plugin:core|setSetting', 'theme', 'light'],
    ]);
    // Saving leaves the page's colours alone.
    expect(theme()).toBeNull();
  });

  it('shows stored values, the key masked, and saves what was typed', async () => {
    Object.assign(stored, {
      openrouter_api_key: 'sk-or-secret',
      default_model: 'openai/gpt-4o',
      chunk_separator: '',
      chunk_size: '800',
      theme: 'dark',
    });
    render(Settings);
    await loaded();
    const key = field('OpenRouter API Key') as HTMLInputElement;
    expect(key.value).toBe('sk-or-secret');
    expect(key.type).toBe('password');
    expect(field('Chunk Separator').value).toBe('');
    expect(field('Default Chunk Size (chars)').value).toBe('800');
    expect(screen.getByRole('button', { name: 'Dark' }).className).toContain('btn-primary');

    await fireEvent.input(key, { target: { value: '' } });
    await fireEvent.input(field('Default Chunk Size (chars)'), { target: { value: '' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await saved();
    expect(stored).toMatchObject({ openrouter_api_key: '', chunk_size: null, theme: 'dark' });
  });

  it('stores the number typed as the chunk size', async () => {
    render(Settings);
    await loaded();
    await fireEvent.input(field('Default Chunk Size (chars)'), { target: { value: '1000' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await saved();
    expect(stored.chunk_size).toBe('1000');
  });

  it('applies a picked theme at once and restores the remembered one on Cancel', async () => {
    render(Settings);
    await loaded();
    await fireEvent.click(screen.getByRole('button', { name: 'Dark' }));
    expect(theme()).toBe('dark');
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    // Nothing was stored, so the remembered theme is "light", whatever the system prefers.
    expect(theme()).toBe('light');
    expect(store.settingsOpen).toBe(false);
    expect(host.coreCalls()).not.toContain('setSetting');
  });

  it('restores the theme on Esc too', async () => {
    stored.theme = 'dark';
    render(Settings);
    await loaded();
    await fireEvent.click(screen.getByRole('button', { name: 'Light' }));
    const dialog = screen.getByRole('dialog', { name: 'Settings' }) as HTMLDialogElement;
    dialog.close();
    expect(theme()).toBe('dark');
    expect(store.settingsOpen).toBe(false);
  });

  it('leaves the attribute alone on Cancel when the pick came back to the stored theme', async () => {
    render(Settings);
    await loaded();
    await fireEvent.click(screen.getByRole('button', { name: 'Dark' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Light' }));
    document.documentElement.removeAttribute('data-theme');
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(theme()).toBeNull();
  });

  it('keeps an unknown stored theme unpicked and stores it back unchanged', async () => {
    stored.theme = 'solarized';
    render(Settings);
    await loaded();
    expect(screen.getByRole('button', { name: 'Light' }).className).toContain('btn-ghost');
    expect(screen.getByRole('button', { name: 'Dark' }).className).toContain('btn-ghost');
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await saved();
    expect(stored.theme).toBe('solarized');
  });

  it('stops a failed save at that key and stays open', async () => {
    render(Settings);
    await loaded();
    host.on('setSetting', ({ key, value }) => {
      if (key === 'chunk_separator') throw 'database is locked';
      stored[key as string] = value as string;
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Dark' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(unhandled).toHaveBeenCalledWith('database is locked'));
    expect(Object.keys(stored)).toEqual(['openrouter_api_key', 'default_model']);
    expect(store.settingsOpen).toBe(true);
    const save = screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    await waitFor(() => expect(save.disabled).toBe(false));
    expect(theme()).toBe('dark');
  });

  it('shows "Saving..." while saving', async () => {
    render(Settings);
    await loaded();
    let finish = () => {};
    host.on('setSetting', () => new Promise<void>((resolve) => (finish = resolve)));
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    const saving = screen.getByRole('button', { name: 'Saving...' }) as HTMLButtonElement;
    expect(saving.disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(
      false,
    );
    finish();
  });

  it('on Cancel during a save closes at once, and the save still writes every key', async () => {
    render(Settings);
    await loaded();
    const waiting: (() => void)[] = [];
    host.on('setSetting', ({ key, value }) => {
      stored[key as string] = value as string;
      return new Promise<void>((resolve) => waiting.push(resolve));
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Dark' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(store.settingsOpen).toBe(false);
    expect(theme()).toBe('light');
    // The dialog is opened again before the old save ends; that save must not close it.
    store.settingsOpen = true;
    for (let i = 0; i < 5; i++) {
      await waitFor(() => expect(waiting).toHaveLength(i + 1));
      waiting[i]();
    }
    await waitFor(() => expect(stored.theme).toBe('dark'));
    await new Promise((r) => setTimeout(r, 10));
    expect(Object.keys(stored)).toEqual(KEYS);
    expect(store.settingsOpen).toBe(true);
  });

  it('closed while its values load, it changes nothing when the reads answer', async () => {
    stored.theme = 'dark';
    for (const close of ['Cancel', 'Escape'] as const) {
      host.calls.length = 0;
      unhandled.mockClear();
      store.settingsOpen = true;
      document.documentElement.setAttribute('data-theme', 'dark');
      const pending: (() => void)[] = [];
      host.on('getSetting', ({ key }) => {
        return new Promise((resolve) => pending.push(() => resolve(stored[key as string] ?? null)));
      });
      const { unmount } = render(Settings);
      await waitFor(() => expect(pending).toHaveLength(1));
      if (close === 'Cancel') await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
      else (screen.getByRole('dialog', { name: 'Settings' }) as HTMLDialogElement).close();
      expect(store.settingsOpen).toBe(false);
      // The shell removes the closed dialog; the reads answer afterwards.
      unmount();
      for (let i = 0; pending[i]; i++) {
        pending[i]();
        await new Promise((r) => setTimeout(r, 0));
      }
      await new Promise((r) => setTimeout(r, 10));
      expect(unhandled).not.toHaveBeenCalled();
      expect(host.calls.map((c) => c.args.key)).toEqual(['openrouter_api_key']);
      expect(theme()).toBe('dark');
    }
  });

  it('stops loading at a failed read and keeps the defaults after it', async () => {
    stored.default_model = 'm';
    host.on('getSetting', ({ key }) => {
      if (key === 'chunk_separator') throw 'refused';
      return stored[key as string] ?? null;
    });
    render(Settings);
    await waitFor(() => expect(unhandled).toHaveBeenCalledWith('refused'));
    expect(field('Default Model').value).toBe('m');
    expect(field('Default Chunk Size (chars)').value).toBe('512');
    expect(host.calls.map((c) => c.args.key)).toEqual(KEYS.slice(0, 3));
  });
});
