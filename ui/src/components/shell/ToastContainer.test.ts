import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toast } from '../../lib/toast.svelte';
import ToastContainer from './ToastContainer.svelte';

describe('ToastContainer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.runAllTimers();
    vi.useRealTimers();
  });

  it('stacks notifications oldest first, coloured by type, and dismisses on click', async () => {
    render(ToastContainer);
    toast.error('Broken');
    toast.success('Saved');
    await tick();
    const shown = screen.getAllByRole('button');
    expect(shown.map((b) => b.textContent?.trim())).toEqual(['Broken', 'Saved']);
    expect(shown[0].classList.contains('alert-error')).toBe(true);
    expect(shown[1].classList.contains('alert-success')).toBe(true);

    await fireEvent.click(screen.getByText('Broken'));
    expect(screen.queryByText('Broken')).toBeNull();
    vi.advanceTimersByTime(3000);
    await tick();
    expect(screen.queryByRole('button')).toBeNull();
  });
});
