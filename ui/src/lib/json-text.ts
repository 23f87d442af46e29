/**
 * JSON text re-laid out token by token, so that what the user wrote survives: keys keep their
 * written order (a parsed object puts keys such as "1" or "10" first) and numbers keep their
 * digits (a parsed 12345678901234567890 comes back as 12345678901234567000). Every function here
 * expects a text that JSON.parse accepts.
 */

/** A value's tokens [start, end) and, for an object, its members' values (the last of a key). */
interface ValueSpan {
  start: number;
  end: number;
  members?: Map<string, ValueSpan>;
}

const TOKEN = /\s*("(?:[^"\\]|\\.)*"|[{}[\]:,]|[^\s{}[\]:,"]+)/y;

function tokenize(text: string): string[] {
  const tokens: string[] = [];
  TOKEN.lastIndex = 0;
  for (let match = TOKEN.exec(text); match; match = TOKEN.exec(text)) tokens.push(match[1]);
  return tokens;
}

function readValue(tokens: readonly string[], start: number): ValueSpan {
  const open = tokens[start];
  if (open !== '{' && open !== '[') return { start, end: start + 1 };
  const close = open === '{' ? '}' : ']';
  const members = open === '{' ? new Map<string, ValueSpan>() : undefined;
  let i = start + 1;
  while (tokens[i] !== close) {
    if (members) {
      const key = JSON.parse(tokens[i]) as string;
      const value = readValue(tokens, i + 2);
      members.set(key, value);
      i = value.end;
    } else {
      i = readValue(tokens, i).end;
    }
    if (tokens[i] === ',') i++;
  }
  return { start, end: i + 1, members };
}

function layout(tokens: readonly string[], indent: number, depth: number): string {
  if (indent === 0) return tokens.join('');
  const line = (level: number) => '\n' + ' '.repeat(indent * level);
  let out = '';
  let level = depth;
  tokens.forEach((token, i) => {
    const next = tokens[i + 1];
    if (token === '{' || token === '[') {
      const empty = next === (token === '{' ? '}' : ']');
      level++;
      out += empty ? token : token + line(level);
    } else if (token === '}' || token === ']') {
      level--;
      const empty = tokens[i - 1] === (token === '}' ? '{' : '[');
      out += empty ? token : line(level) + token;
    } else if (token === ',') {
      out += ',' + line(level);
    } else if (token === ':') {
      out += ': ';
    } else {
      out += token;
    }
  });
  return out;
}

/** The text of a JSON value as written, laid out with `indent` blanks a level (0: compact). */
export function layoutJson(text: string, indent = 0, depth = 0): string {
  return layout(tokenize(text), indent, depth);
}

/**
 * The text of the member at `path` (keys from the document's top object), laid out with
 * `indent` blanks a level (0: compact), or null when there is no such member.
 */
export function memberJson(text: string, path: readonly string[], indent = 0): string | null {
  const tokens = tokenize(text);
  let span: ValueSpan | undefined = readValue(tokens, 0);
  for (const key of path) span = span?.members?.get(key);
  return span ? layout(tokens.slice(span.start, span.end), indent, 0) : null;
}
