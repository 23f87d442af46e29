import { describe, expect, it } from 'vitest';
import {
  contentSummary,
  parsedResponseFormat,
  requestMessages,
  responseFormatName,
} from './request-view';

describe('request card', () => {
  it('reads the request messages, or none from a text that does not parse', () => {
    expect(requestMessages('[{"role":"user","content":[]}]')).toHaveLength(1);
    expect(requestMessages('not json')).toEqual([]);
    expect(requestMessages('{"role":"user"}')).toEqual([]);
    expect(requestMessages(undefined)).toEqual([]);
  });

  it('summarises parts as text, "[image]" and nothing for other parts', () => {
    expect(
      contentSummary([
        { type: 'text', text: 'Describe' },
        { type: 'image_url', image_url: { url: 'data:image/png;base64,AA' } },
      ]),
    ).toBe('Describe · [image]');
    expect(contentSummary('plain')).toBe('plain');
    expect(contentSummary([{ type: 'audio' } as never, { type: 'text', text: 'x' }])).toBe(' · x');
  });

  it('names the format sent, falling back to "json_schema"', () => {
    const named = parsedResponseFormat('{"type":"json_schema","json_schema":{"name":"weather"}}');
    expect(responseFormatName(named!)).toBe('weather');
    expect(responseFormatName(parsedResponseFormat('{"type":"json_schema"}')!)).toBe('json_schema');
    expect(parsedResponseFormat('[1]')).toBeNull();
    expect(parsedResponseFormat('{broken')).toBeNull();
    expect(parsedResponseFormat(null)).toBeNull();
  });
});
