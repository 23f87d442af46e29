import { describe, expect, it } from 'vitest';
import { initialWidths, resizeLeft, resizeRight } from './column-widths';

const W = 1400; // bounds: left 140..490, right 210..560, middle at least 280

describe('initialWidths', () => {
  it('starts at a fifth and 27 % of the window', () => {
    expect(initialWidths(1400)).toEqual({ left: 280, right: 378 });
  });

  it('rounds halves upward on the exact value', () => {
    // 0.27 * 1450 = 391.5 and 0.2 * 1402.5 would need floats; 27 % of 1450 is exactly 391.5.
    expect(initialWidths(1450)).toEqual({ left: 290, right: 392 });
  });
});

describe('resizeLeft', () => {
  it.each([
    ['follows the pointer', 280, 378, 30, 310],
    ['stops at its minimum', 280, 378, -1000, 140],
    ['stops at its maximum', 280, 210, 1000, 490],
  ])('%s', (_note, left, right, dx, expected) => {
    expect(resizeLeft(W, { left, right }, dx)).toBe(expected);
  });

  it('leaves the middle column its share after the window was narrowed', () => {
    // At 1000 pixels: maximum 350, but 1000 - 560 - 200 leaves only 240.
    expect(resizeLeft(1000, { left: 280, right: 560 }, 100)).toBe(240);
  });

  it('applies the middle bound last, even below the column minimum, but never below 0', () => {
    // At 700 pixels the minimum is 70, yet 700 - 560 - 140 leaves 0; at 600 it would be -80.
    expect(resizeLeft(700, { left: 280, right: 560 }, 1)).toBe(0);
    expect(resizeLeft(600, { left: 280, right: 560 }, 1)).toBe(0);
    expect(resizeRight(600, { left: 490, right: 378 }, 1)).toBe(0);
  });

  it('uses exact halves for its bounds', () => {
    // 35 % of 1410 is 493.5, which floats make 493.49999...
    expect(resizeLeft(1410, { left: 300, right: 212 }, 1000)).toBe(494);
  });
});

describe('resizeRight', () => {
  it.each([
    ['moving right narrows it', 280, 378, 30, 348],
    ['moving left widens it', 280, 378, -30, 408],
    ['stops at its minimum', 280, 378, 1000, 210],
    ['stops at its maximum', 140, 378, -1000, 560],
  ])('%s', (_note, left, right, dx, expected) => {
    expect(resizeRight(W, { left, right }, dx)).toBe(expected);
  });

  it('leaves the middle column its share after the window was narrowed', () => {
    // At 1000 pixels: maximum 400, but 1000 - 490 - 200 leaves only 310.
    expect(resizeRight(1000, { left: 490, right: 378 }, -100)).toBe(310);
  });
});

describe('a drag past a bound and back', () => {
  it('follows again at once from where the pointer turns', () => {
    let left = 280;
    const right = 378;
    // Moves as the handle reports them: every report moves the remembered position on.
    for (const dx of [-100, -100, -100]) left = resizeLeft(W, { left, right }, dx);
    expect(left).toBe(140);
    left = resizeLeft(W, { left, right }, 10);
    expect(left).toBe(150);
  });
});
