import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { resizeLeft } from '../../lib/column-widths';
import ResizeHandle from './ResizeHandle.svelte';

function setup() {
  const onresize = vi.fn();
  render(ResizeHandle, { onresize });
  const strip = screen.getByTestId('resize-handle');
  const pill = strip.querySelector('.handle-pill')!;
  return { onresize, strip, pill };
}

describe('ResizeHandle', () => {
  it('reports whole-pixel moves only while dragging', async () => {
    const { onresize, strip, pill } = setup();
    await fireEvent.pointerMove(strip, { clientX: 50 });
    expect(onresize).not.toHaveBeenCalled();

    await fireEvent.pointerDown(strip, { clientX: 100, pointerId: 1 });
    expect(pill.classList.contains('active')).toBe(true);
    await fireEvent.pointerMove(strip, { clientX: 100.2 });
    await fireEvent.pointerMove(strip, { clientX: 130 });
    await fireEvent.pointerMove(strip, { clientX: 125 });
    await fireEvent.pointerUp(strip);
    await fireEvent.pointerMove(strip, { clientX: 200 });

    expect(onresize.mock.calls).toEqual([[30], [-5]]);
    expect(pill.classList.contains('active')).toBe(false);
  });

  it('ends the drag on pointer cancel', async () => {
    const { onresize, strip } = setup();
    await fireEvent.pointerDown(strip, { clientX: 10 });
    await fireEvent.pointerCancel(strip);
    await fireEvent.pointerMove(strip, { clientX: 40 });
    expect(onresize).not.toHaveBeenCalled();
  });

  it('lets a column follow again as soon as the pointer turns back past a bound', async () => {
    let widths = { left: 280, right: 378 };
    render(ResizeHandle, {
      onresize: (dx: number) => (widths = { ...widths, left: resizeLeft(1400, widths, dx) }),
    });
    const strip = screen.getByTestId('resize-handle');
    await fireEvent.pointerDown(strip, { clientX: 300 });
    await fireEvent.pointerMove(strip, { clientX: 50 }); // far beyond the minimum of 140
    expect(widths.left).toBe(140);
    await fireEvent.pointerMove(strip, { clientX: 20 });
    expect(widths.left).toBe(140);
    await fireEvent.pointerMove(strip, { clientX: 35 });
    expect(widths.left).toBe(155);
  });
});
