/**
 * Mounts the content of a slot only once it comes near its scrolling area's view, and keeps it
 * from then on: a composition of hundreds of messages opens with the cards in view, the others
 * follow as the user scrolls. Until then a slot holds its estimated height, so the scroll bar
 * shows the whole list. Without IntersectionObserver every slot mounts at once.
 */
export interface LazyMounter {
  observe(slot: Element, show: () => void): () => void;
  disconnect(): void;
}

/** How far beyond the view, in pixels, a slot is mounted ahead of the scrolling. */
export const AHEAD = 400;

export function lazyMounter(root: Element | null): LazyMounter {
  if (typeof IntersectionObserver === 'undefined') {
    return {
      observe: (_slot, show) => {
        show();
        return () => {};
      },
      disconnect: () => {},
    };
  }
  // Bookkeeping of the observed slots, never read by a view.
  const waiting = new Map<Element, () => void>();
  const observer = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const show = waiting.get(entry.target);
        waiting.delete(entry.target);
        observer.unobserve(entry.target);
        show?.();
      }
    },
    { root, rootMargin: `${AHEAD}px 0px` },
  );
  return {
    observe(slot, show) {
      waiting.set(slot, show);
      observer.observe(slot);
      return () => {
        waiting.delete(slot);
        observer.unobserve(slot);
      };
    },
    disconnect: () => observer.disconnect(),
  };
}

/** A card's height before it is shown: its header and footer, and a few lines per part. */
export function estimatedCardHeight(parts: readonly { type: string; text?: string }[]): number {
  let height = 90;
  for (const part of parts) {
    const lines =
      part.type === 'text' ? Math.min(12, 1 + Math.floor((part.text?.length ?? 0) / 80)) : 4;
    height += 16 + lines * 20;
  }
  return height;
}
