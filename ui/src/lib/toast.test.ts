import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toast } from './toast.svelte';

describe('toast', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.runAllTimers();
    vi.useRealTimers();
  });

  it('gives equal messages their own consecutive ids and lifetimes', () => {
    toast.error('same');
    vi.advanceTimersByTime(1000);
    toast.error('same');
    const [a, b] = toast.items;
    expect(b.id).toBe(a.id + 1);
    expect(toast.items.map((t) => t.message)).toEqual(['same', 'same']);

    vi.advanceTimersByTime(4999);
    expect(toast.items).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(toast.items.map((t) => t.id)).toEqual([b.id]);
    vi.advanceTimersByTime(1000);
    expect(toast.items).toEqual([]);
  });

  it.each([
    ['success', 3000],
    ['info', 4000],
    ['error', 6000],
  ] as const)('shows a %s notification for %i ms', (type, ms) => {
    toast[type]('hello');
    expect(toast.items).toEqual([expect.objectContaining({ type, message: 'hello' })]);
    vi.advanceTimersByTime(ms - 1);
    expect(toast.items).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(toast.items).toHaveLength(0);
  });

  it('dismisses early, and the later timer finds nothing to remove', () => {
    toast.info('first');
    toast.info('second');
    const [first, second] = toast.items;
    toast.dismiss(first.id);
    expect(toast.items).toEqual([second]);
    const before = toast.items;
    toast.dismiss(first.id);
    expect(toast.items).toBe(before);
    vi.advanceTimersByTime(4000);
    expect(toast.items).toEqual([]);
  });

  it('never reuses an id', () => {
    toast.success('a');
    const id = toast.items[0].id;
    vi.runAllTimers();
    toast.success('b');
    expect(toast.items[0].id).toBeGreaterThan(id);
  });
});
