import { describe, expect, it, vi } from 'vitest';
import { PreviewCache } from './image-previews';

const dataUri = (url: string, length: number) => `${url}:`.padEnd(length, 'x');

function setup(limit: number) {
  const resolve = vi.fn(async (url: string) => dataUri(url, 40));
  return { resolve, cache: new PreviewCache(resolve, limit) };
}

describe('PreviewCache', () => {
  it('reads a library image once, also while the first read is pending', async () => {
    const { resolve, cache } = setup(1000);
    const [a, b] = await Promise.all([
      cache.get('korvella-image:a'),
      cache.get('korvella-image:a'),
    ]);
    expect(a).toBe(b);
    expect(await cache.get('korvella-image:a')).toBe(a);
    expect(resolve).toHaveBeenCalledTimes(1);
  });

  it('keeps no more than its limit, dropping the least recently shown first', async () => {
    const { resolve, cache } = setup(100);
    await cache.get('korvella-image:a');
    await cache.get('korvella-image:b');
    await cache.get('korvella-image:a');
    await cache.get('korvella-image:c');
    expect(cache.size).toBe(80);
    resolve.mockClear();
    await cache.get('korvella-image:a');
    await cache.get('korvella-image:c');
    expect(resolve).not.toHaveBeenCalled();
    await cache.get('korvella-image:b');
    expect(resolve).toHaveBeenCalledOnce();
  });

  it('passes other URLs through, keeps no failure and forgets on request', async () => {
    const { resolve, cache } = setup(1000);
    await cache.get('https://example.com/a.png');
    await cache.get('https://example.com/a.png');
    expect(resolve).toHaveBeenCalledTimes(2);
    expect(cache.size).toBe(0);

    resolve.mockRejectedValueOnce('Image not found: gone');
    await expect(cache.get('korvella-image:gone')).rejects.toBe('Image not found: gone');
    await cache.get('korvella-image:gone');
    expect(cache.size).toBe(40);
    cache.forget('korvella-image:gone');
    expect(cache.size).toBe(0);
  });
});
