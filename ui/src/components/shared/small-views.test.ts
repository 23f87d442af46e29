import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import ImagePreview from './ImagePreview.svelte';
import RolePill from './RolePill.svelte';
import Spinner from './Spinner.svelte';
import Tabs from './Tabs.svelte';

describe('Tabs', () => {
  it('marks the active tab and reports every click, also on the active one', async () => {
    const onchange = vi.fn();
    render(Tabs, { tabs: ['Blocks', 'Tools', 'RAG'], active: 'Tools', onchange });
    const tabs = screen.getAllByRole('tab');
    expect(tabs.map((t) => t.textContent?.trim())).toEqual(['Blocks', 'Tools', 'RAG']);
    expect(tabs.map((t) => t.getAttribute('aria-selected'))).toEqual(['false', 'true', 'false']);
    await fireEvent.click(tabs[2]);
    await fireEvent.click(tabs[1]);
    expect(onchange.mock.calls).toEqual([['RAG'], ['Tools']]);
  });
});

describe('RolePill', () => {
  it.each([
    ['system', 'System', 'text-base-content/60'],
    ['user', 'User', 'text-info'],
    ['assistant', 'Assistant', 'text-success'],
    ['tool', 'Tool', 'text-warning'],
    ['reviewer', 'Reviewer', 'text-base-content/60'],
    ['constructor', 'Constructor', 'text-base-content/60'],
    ['élan', 'Élan', 'text-base-content/60'],
  ])('%s shows %s in %s', (role, label, colour) => {
    render(RolePill, { role });
    const pill = screen.getByText(label);
    expect(pill.classList.contains(colour)).toBe(true);
    expect(pill.classList.contains('badge-xs')).toBe(true);
  });

  it('takes the small size', () => {
    render(RolePill, { role: 'user', size: 'sm' });
    expect(screen.getByText('User').classList.contains('badge-sm')).toBe(true);
  });
});

describe('Spinner', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['no preference against motion', true, ['2s', '1.5s', '1.5s']],
    ['reduced motion', false, ['8s', '6s', '6s']],
  ])('with %s turns in %j', (_, noPreference, durations) => {
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: query === '(prefers-reduced-motion: no-preference)' && noPreference,
    }));
    const { container } = render(Spinner, { class: 'size-4' });
    const animations = [...container.querySelectorAll('animateTransform, animate')];
    expect(animations.map((a) => a.getAttribute('dur'))).toEqual(durations);
    expect(container.querySelector('svg')?.getAttribute('aria-hidden')).toBe('true');
  });

  it('says its label to assistive technology', () => {
    render(Spinner, { label: 'Loading' });
    expect(screen.getByRole('img', { name: 'Loading' }).getAttribute('aria-hidden')).toBeNull();
  });
});

describe('ImagePreview', () => {
  let host: FakeHost;
  afterEach(() => host?.restore());

  it('without a URL shows "(no image set)" and asks nothing', () => {
    host = installFakeHost();
    render(ImagePreview, {});
    expect(screen.getByText('(no image set)')).toBeTruthy();
    expect(host.calls).toEqual([]);
  });

  it('shows the resolved image', async () => {
    host = installFakeHost({ resolveImageUrl: () => 'data:image/png;base64,YWJj' });
    render(ImagePreview, { url: 'korvella-image:a.png' });
    expect(screen.getByText('Loading image...')).toBeTruthy();
    const img = (await screen.findByAltText('Preview')) as HTMLImageElement;
    expect(img.src).toBe('data:image/png;base64,YWJj');
    expect(img.classList.contains('max-h-16')).toBe(true);
    expect(host.calls).toEqual([
      { cmd: 'plugin:core|resolveImageUrl', args: { url: 'korvella-image:a.png' } },
    ]);
  });

  it('shows "(image not found)" when the file is gone', async () => {
    host = installFakeHost({
      resolveImageUrl: () => {
        throw 'No such file';
      },
    });
    render(ImagePreview, { url: 'korvella-image:gone.png', maxClass: 'max-h-40' });
    expect(await screen.findByText('(image not found)')).toBeTruthy();
  });

  it('shows "(image not found)" when the resolved image does not load', async () => {
    host = installFakeHost({ resolveImageUrl: () => 'https://example.invalid/a.png' });
    render(ImagePreview, { url: 'https://example.invalid/a.png' });
    const img = await screen.findByAltText('Preview');
    await fireEvent.error(img);
    expect(await screen.findByText('(image not found)')).toBeTruthy();
    expect(screen.queryByAltText('Preview')).toBeNull();
  });

  it('drops a result that arrives after the URL changed', async () => {
    const pending: Record<string, (value: string) => void> = {};
    host = installFakeHost({
      resolveImageUrl: ({ url }) => new Promise((resolve) => (pending[url as string] = resolve)),
    });
    const view = render(ImagePreview, { url: 'korvella-image:old.png' });
    await view.rerender({ url: 'korvella-image:new.png' });
    await waitFor(() => expect(Object.keys(pending)).toHaveLength(2));
    pending['korvella-image:new.png']('data:new');
    pending['korvella-image:old.png']('data:old');
    const img = (await screen.findByAltText('Preview')) as HTMLImageElement;
    await new Promise((r) => setTimeout(r, 10));
    expect(img.getAttribute('src')).toBe('data:new');
  });
});
