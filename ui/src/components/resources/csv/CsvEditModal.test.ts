import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import CsvEditModal from './CsvEditModal.svelte';

describe('CsvEditModal', () => {
  it('for a table that is gone says so and offers Close instead of loading for ever', async () => {
    const onclose = vi.fn();
    render(CsvEditModal, { csvId: 'gone', onclose });
    expect(screen.getByText('This CSV table no longer exists.')).toBeTruthy();
    expect(screen.queryByText('Loading...')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onclose).toHaveBeenCalledOnce();
  });
});
