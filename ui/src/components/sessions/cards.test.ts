import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import LongText from './LongText.svelte';
import RequestCard from './RequestCard.svelte';
import ResponseCard from './ResponseCard.svelte';
import type { ThreadItem } from './thread-items';

const IMAGE = 'data:image/png;base64,iVBORw0KGgo=';

describe('RequestCard', () => {
  const messages = [
    { role: 'system' as const, content: [{ type: 'text' as const, text: 'Be brief.' }] },
    {
      role: 'user' as const,
      content: [
        { type: 'text' as const, text: 'Describe\n  this' },
        { type: 'image_url' as const, image_url: { url: IMAGE } },
      ],
    },
  ];

  it('summarises collapsed and shows texts and images expanded', async () => {
    render(RequestCard, { messages });
    expect(
      screen.getByText('Describe this · [image]', { normalizer: (t) => t.replace(/\s+/g, ' ') }),
    ).toBeTruthy();
    expect(screen.queryByAltText('Preview')).toBeNull();
    await fireEvent.click(screen.getByText('Request'));
    expect((screen.getByAltText('Preview') as HTMLImageElement).src).toBe(IMAGE);
    const text = screen.getByText(
      (_, node) => node?.tagName === 'P' && node.textContent === 'Describe\n  this',
    );
    expect(text).toBeTruthy();
  });

  it.each([
    ['{"type":"json_schema","json_schema":{"name":"weather","strict":true}}', 'weather'],
    ['{"type":"json_schema"}', 'json_schema'],
  ])('labels the format sent %s as "%s" and shows it indented when opened', async (sent, name) => {
    render(RequestCard, { messages, responseFormatSent: sent });
    expect(screen.getByText('Response Format')).toBeTruthy();
    expect(screen.getByText(name)).toBeTruthy();
    await fireEvent.click(screen.getByText('Response Format'));
    expect(screen.getByText((_, node) => node?.tagName === 'PRE').textContent).toBe(
      JSON.stringify(JSON.parse(sent), null, 2),
    );
  });

  it('shows no format section for a text that does not parse', () => {
    render(RequestCard, { messages, responseFormatSent: '{broken' });
    expect(screen.queryByText('Response Format')).toBeNull();
  });
});

describe('ResponseCard', () => {
  const item = (fields: Partial<ThreadItem>): ThreadItem => ({
    id: 'm',
    role: 'assistant',
    content: '',
    ours: false,
    toolName: null,
    isToolCall: false,
    ...fields,
  });
  const body = () => document.querySelector('pre')?.textContent;

  it.each([
    [item({ content: '{"a":1}' }), '{\n  "a": 1\n}'],
    [item({ content: '42' }), '42'],
    [item({ content: 'Sunny' }), 'Sunny'],
    [
      item({ content: '{"city":"Paris"}', isToolCall: true, toolName: 'get_weather' }),
      '{"city":"Paris"}',
    ],
    [item({ role: 'tool', ours: true, content: '{"t":1}', toolName: 'get_weather' }), '{"t":1}'],
  ])('shows %o as %s', (message, shown) => {
    render(ResponseCard, { message });
    expect(body()).toBe(shown);
  });

  it('badges a tool call as the tool, sets results apart and folds the body', async () => {
    render(ResponseCard, {
      message: item({ isToolCall: true, toolName: 'get_weather', content: '{}' }),
    });
    expect(screen.getByText('Tool')).toBeTruthy();
    expect(screen.getByText('get_weather')).toBeTruthy();
    expect(document.querySelector('.card')?.classList.contains('mr-6')).toBe(true);
    await fireEvent.click(screen.getByText('get_weather'));
    expect(body()).toBeUndefined();
    render(ResponseCard, { message: item({ role: 'tool', ours: true, content: 'x' }) });
    expect(document.querySelectorAll('.card')[1].classList.contains('ml-6')).toBe(true);
  });

  it('shows no body for an empty answer', () => {
    render(ResponseCard, { message: item({ content: '' }) });
    expect(body()).toBeUndefined();
    expect(screen.getByText('Assistant')).toBeTruthy();
  });
});

describe('LongText', () => {
  // Paragraphs, a line far longer than a piece, and characters outside the basic plane.
  const long =
    'First line\n  indented\n\n'.repeat(2000) + 'x'.repeat(30000) + ' end 😀\n'.repeat(3000);

  it.each(['pre', 'p'] as const)('sets a long text in a %s as pieces that make it up', (tag) => {
    render(LongText, { text: long, tag, class: 'text-xs whitespace-pre-wrap' });
    const element = document.querySelector(tag)!;
    expect(element.textContent).toBe(long);
    expect(element.children.length).toBeGreaterThan(10);
  });

  it('draws only the pieces near the view, keeping the others undrawn at their height', async () => {
    const observers: { callback: IntersectionObserverCallback; targets: Element[] }[] = [];
    class FakeObserver {
      targets: Element[] = [];
      constructor(callback: IntersectionObserverCallback) {
        observers.push({ callback, targets: this.targets });
      }
      observe(target: Element) {
        this.targets.push(target);
      }
      disconnect() {}
    }
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    try {
      render(LongText, { text: long });
      const pieces = [...document.querySelector('pre')!.children] as HTMLElement[];
      const isDrawn = (piece: HTMLElement) =>
        (piece.firstElementChild as HTMLElement).style.display !== 'none';
      // Before the first look at the view: the start of the text.
      expect(pieces.map(isDrawn).slice(0, 4)).toEqual([true, true, false, false]);
      expect(pieces[3].style.height).toMatch(/^\d+px$/);
      const { callback, targets } = observers.at(-1)!;
      expect(targets).toEqual(pieces);
      const entry = (i: number, isIntersecting: boolean) =>
        ({
          target: pieces[i],
          isIntersecting,
          boundingClientRect: { top: 0, bottom: 50, height: 123 },
        }) as unknown as IntersectionObserverEntry;
      callback([entry(0, false), entry(1, false), entry(5, true), entry(6, true)], {} as never);
      await tick();
      expect(pieces.map(isDrawn).slice(0, 7)).toEqual([
        false,
        false,
        false,
        false,
        false,
        true,
        true,
      ]);
      expect(pieces[0].style.height).toBe('123px');
      expect(pieces[5].style.height).toBe('');
      expect(document.querySelector('pre')!.textContent).toBe(long);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('keeps a short text as the only text of its element', () => {
    render(LongText, { text: '  two\nlines ' });
    const pre = document.querySelector('pre')!;
    expect(pre.children.length).toBe(0);
    expect(pre.textContent).toBe('  two\nlines ');
  });

  it('copies a selection across pieces as the text stands, without breaks between them', () => {
    render(LongText, { text: long });
    const pieces = document.querySelector('pre')!.children;
    const range = document.createRange();
    const textOf = (i: number) => pieces[i].firstElementChild!.firstChild!;
    range.setStart(textOf(0), 5);
    range.setEnd(textOf(2), 7);
    getSelection()!.removeAllRanges();
    getSelection()!.addRange(range);
    const copied: Record<string, string> = {};
    const event = new Event('copy', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', {
      value: { setData: (type: string, value: string) => (copied[type] = value) },
    });
    pieces[1].dispatchEvent(event);
    const start = 5;
    const end = pieces[0].textContent!.length + pieces[1].textContent!.length + 7;
    expect(copied['text/plain']).toBe(long.slice(start, end));
    expect(event.defaultPrevented).toBe(true);
  });
});
