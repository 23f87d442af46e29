import { describe, expect, it } from 'vitest';
import { LatestRead } from './latest-read';

describe('LatestRead', () => {
  it('keeps only the latest read current', () => {
    const reads = new LatestRead();
    const first = reads.begin();
    const second = reads.begin();
    expect([first.current(), second.current()]).toEqual([false, true]);
    reads.drop();
    expect(second.current()).toBe(false);
  });
});
