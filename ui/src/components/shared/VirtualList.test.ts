import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet, tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import VirtualList from './VirtualList.svelte';

type Row = { id: string; height: number };

const rows = (count: number, height: (i: number) => number = () => 20): Row[] =>
  Array.from({ length: count }, (_, i) => ({ id: `r${i}`, height: height(i) }));

const item = createRawSnippet((row: () => Row, index: () => number) => ({
  render: () => `<button type="button" data-index="${index()}">${row().id}</button>`,
}));

/** The indexes drawn, each with the top of its wrapper in pixels. */
const drawn = () =>
  [...document.querySelectorAll<HTMLElement>('[data-index]')].map((node) => [
    Number(node.dataset.index),
    parseFloat(node.parentElement!.style.top),
  ]);
const drawnIndexes = () => drawn().map(([index]) => index);
const span = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);

// jsdom has no layout: the scrolling box reports the scrolled distance by its scrollTop, and the
// list's top in the window is that distance above the box's top.
function scrollTo(box: HTMLElement, top: number) {
  box.scrollTop = top;
  fireEvent.scroll(box);
  return tick();
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

describe('a list in a box of its own, rows of one height', () => {
  const setup = (count: number) =>
    render(VirtualList<Row>, {
      items: rows(count),
      key: (row: Row) => row.id,
      itemHeight: 20,
      maxHeight: 100,
      label: 'Chunks',
      item,
    });

  it.each([
    // scrolled to, rows drawn: five in view and six spare on either side
    [0, span(0, 11)],
    [400, span(14, 31)],
    [410, span(14, 32)], // a row cut at each edge
    [19_900, span(989, 1000)],
  ])('scrolled to %s px draws rows %j', async (top, expected) => {
    setup(1000);
    const box = screen.getByRole('list', { name: 'Chunks' });
    await scrollTo(box, top);
    expect(drawnIndexes()).toEqual(expected);
    expect(drawn().every(([index, at]) => at === index * 20)).toBe(true);
    expect(screen.getAllByRole('listitem')).toHaveLength(expected.length);
    expect(box.style.height).toBe('100px');
    expect((box.firstElementChild as HTMLElement).style.height).toBe('20000px');
  });

  it('grows with fewer rows than fill it', () => {
    setup(3);
    expect(screen.getByRole('list', { name: 'Chunks' }).style.height).toBe('60px');
    expect(drawnIndexes()).toEqual([0, 1, 2]);
  });
});

describe('a list in its scrolling ancestor, rows of given heights', () => {
  // A label of 40 px before each ten rows of 20 px, as the session list's day labels.
  const items = rows(200, (i) => (i % 10 === 0 ? 40 : 20));
  const top = (i: number) => i * 20 + Math.ceil(i / 10) * 20;

  function setup(view: number) {
    const scroller = document.createElement('div');
    scroller.dataset.scroll = '';
    document.body.append(scroller);
    Object.defineProperty(scroller, 'clientHeight', { value: view });
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (
      this: HTMLElement,
    ) {
      const y = this === scroller ? 0 : -scroller.scrollTop;
      return { top: y, bottom: y, left: 0, right: 0, height: 0, width: 0 } as DOMRect;
    });
    const list = render(VirtualList<Row>, {
      target: scroller,
      props: {
        items,
        key: (row: Row) => row.id,
        itemHeight: (row: Row) => row.height,
        overscan: 2,
        scroller: '[data-scroll]',
        item,
      },
    });
    return { scroller, list };
  }

  it.each([
    [0, 100, span(0, 6)], // rows 0-3 in view (40 + 3 × 20), two spare below
    [top(50), 100, span(48, 56)], // a label at the view's top
    [top(51) + 10, 45, span(49, 56)], // rows 51 and 53 cut at the edges
    [top(200) - 100, 100, span(193, 200)], // the bottom
  ])('scrolled to %s px with %s px in view draws rows %j', async (at, view, expected) => {
    const { scroller } = setup(view);
    await scrollTo(scroller, at);
    expect(drawnIndexes()).toEqual(expected);
    expect(drawn().every(([index, y]) => y === top(index))).toBe(true);
    expect((scroller.firstElementChild as HTMLElement).style.height).toBe(`${top(200)}px`);
  });

  it('scrolls an item to the top of its ancestor', async () => {
    const { scroller, list } = setup(100);
    list.component.scrollToIndex(120);
    expect(scroller.scrollTop).toBe(top(120));
    list.component.scrollToIndex(500); // past the end: stays
    expect(scroller.scrollTop).toBe(top(120));
  });
});

describe('a list of measured items', () => {
  // ResizeObservers that report when a test says; the first one made measures the items.
  let made: FakeObserver[] = [];
  class FakeObserver {
    constructor(private callback: ResizeObserverCallback) {
      made.push(this);
    }
    report(nodes: HTMLElement[]) {
      const entries = nodes.map((target) => ({ target }) as unknown as ResizeObserverEntry);
      this.callback(entries, this as unknown as ResizeObserver);
    }
    observe() {}
    unobserve() {}
    disconnect() {}
  }
  const wrapper = (id: string) => screen.getByText(id).parentElement!;
  const measure = (id: string, height: number) => {
    Object.defineProperty(wrapper(id), 'offsetHeight', { value: height, configurable: true });
    return wrapper(id);
  };

  it('lays out by the estimate, then by each measured height, kept by key across changes', async () => {
    made = [];
    vi.stubGlobal('ResizeObserver', FakeObserver);
    const items = rows(5);
    const list = render(VirtualList<Row>, {
      items,
      key: (row: Row) => row.id,
      estimate: 50,
      item,
    });
    expect(drawn().map(([, y]) => y)).toEqual([0, 50, 100, 150, 200]);
    made[0].report([measure('r0', 30), measure('r2', 80)]);
    await tick();
    expect(drawn().map(([, y]) => y)).toEqual([0, 30, 80, 160, 210]);

    // Moved to the end, r0 keeps its height; a new item counts with the estimate.
    await list.rerender({ items: [...items.slice(1), items[0], { id: 'new', height: 0 }] });
    expect(drawn().map(([, y]) => y)).toEqual([0, 50, 130, 180, 230, 260]);
    expect(wrapper('r0').style.top).toBe('230px');
  });

  it('keeps the drawn items, and focus in them, when the list changes around them', async () => {
    const items = rows(5);
    const list = render(VirtualList<Row>, { items, key: (row: Row) => row.id, estimate: 20, item });
    const button = screen.getByText('r3');
    button.focus();
    await list.rerender({ items: [{ id: 'first', height: 0 }, ...items] });
    expect(screen.getByText('r3')).toBe(button);
    expect(document.activeElement).toBe(button);
    expect(button.parentElement!.style.top).toBe('80px');
  });
});
