/**
 * Displayable URLs of library images, kept for the previews that show them again (a scrolled
 * grid, a reopened tab). The cache is bounded by the total length of its data URIs, the least
 * recently used going first, so a library of hundreds of images never sits in memory at once.
 * Other URLs are displayable already and pass through.
 */
import { resolveImageUrl } from './core';
import { isKorvellaImage } from './images';

/** Upper bound of the cached data URIs' total length, in UTF-16 code units. */
export const PREVIEW_CACHE_LIMIT = 32 * 1024 * 1024;

export class PreviewCache {
  #entries = new Map<string, string>();
  #pending = new Map<string, Promise<string>>();
  #size = 0;

  constructor(
    private readonly resolve: (url: string) => Promise<string>,
    private readonly limit = PREVIEW_CACHE_LIMIT,
  ) {}

  get size(): number {
    return this.#size;
  }

  /** The displayable form of url; library images are read once and then taken from the cache. */
  get(url: string): Promise<string> {
    if (!isKorvellaImage(url)) return this.resolve(url);
    const cached = this.#entries.get(url);
    if (cached !== undefined) {
      // Re-inserted, so the Map's order stays least recently used first.
      this.#entries.delete(url);
      this.#entries.set(url, cached);
      return Promise.resolve(cached);
    }
    let pending = this.#pending.get(url);
    if (!pending) {
      pending = this.resolve(url).then(
        (displayable) => {
          this.#pending.delete(url);
          this.#store(url, displayable);
          return displayable;
        },
        (error: unknown) => {
          this.#pending.delete(url);
          throw error;
        },
      );
      this.#pending.set(url, pending);
    }
    return pending;
  }

  /** Drops one image, so a changed or deleted file is read again. */
  forget(url: string): void {
    const cached = this.#entries.get(url);
    if (cached === undefined) return;
    this.#entries.delete(url);
    this.#size -= cached.length;
  }

  #store(url: string, displayable: string) {
    // One image larger than the whole budget is shown but not kept.
    if (displayable.length > this.limit) return;
    this.forget(url);
    this.#entries.set(url, displayable);
    this.#size += displayable.length;
    for (const [oldest, value] of this.#entries) {
      if (this.#size <= this.limit) break;
      this.#entries.delete(oldest);
      this.#size -= value.length;
    }
  }
}

export const previews = new PreviewCache(resolveImageUrl);
