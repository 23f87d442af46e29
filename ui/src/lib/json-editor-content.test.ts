import { describe, expect, it } from 'vitest';
import { reportChange, toEditorContent } from './json-editor-content';

describe('toEditorContent', () => {
  it('gives the parsed value of JSON text and the text itself otherwise', () => {
    expect(toEditorContent('{"a": [1]}')).toEqual({ json: { a: [1] } });
    expect(toEditorContent('0')).toEqual({ json: 0 });
    expect(toEditorContent('{"a":')).toEqual({ text: '{"a":' });
    expect(toEditorContent('')).toEqual({ text: '' });
  });
});

describe('reportChange', () => {
  it('writes a structured edit as JSON indented by 2 blanks', () => {
    expect(reportChange({ json: { a: [1, { b: null }] } })).toEqual({
      text: '{\n  "a": [\n    1,\n    {\n      "b": null\n    }\n  ]\n}',
    });
  });

  it('passes text that parses unchanged', () => {
    expect(reportChange({ text: '{ "a" :1 }' })).toEqual({ text: '{ "a" :1 }' });
  });

  it("gives the parser's message for text that does not parse", () => {
    const report = reportChange({ text: '{"a":' });
    expect(report).toEqual({ error: expect.any(String) });
    expect((report as { error: string }).error).not.toBe('');
    expect(reportChange({ text: '' })).toHaveProperty('error');
  });
});
