import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import RequestCard from './RequestCard.svelte';
import ResponseCard from './ResponseCard.svelte';
import type { ThreadItem } from './session-view';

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
