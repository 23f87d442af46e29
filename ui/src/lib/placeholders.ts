/**
 * The placeholder syntax: "{{name}}" refers to a block, response format, RAG space or CSV table,
 * "[[name]]" to a variable of the composition. Names are the text between the brackets, trimmed,
 * and compared exactly. The core resolves the same syntax (tests/cases/placeholders.json holds
 * the cases both sides are checked against).
 */

/** The deepest nesting level at which a resource placeholder still resolves. */
export const MAX_DEPTH = 3;

export const RESOURCE_REGEX = /\{\{([^}]+)\}\}/g;
export const VARIABLE_REGEX = /\[\[([^\]]+)\]\]/g;
export const PLACEHOLDER_REGEX = /\{\{([^}]+)\}\}|\[\[([^\]]+)\]\]/g;

export type PlaceholderKind = 'resource' | 'variable';

export interface PlaceholderMatch {
  kind: PlaceholderKind;
  /** The text between the brackets, as written. */
  group: string;
  /** The group trimmed. */
  name: string;
  /** Offsets of the whole match in the text (UTF-16 code units). */
  start: number;
  end: number;
}

const FORMS = {
  resource: { open: '{{', close: '}' },
  variable: { open: '[[', close: ']' },
} as const;

// The same matches as the patterns above, found in one pass: a backtracking engine takes
// quadratic time over a text of many unclosed "{{", which a pasted file can hold.
function nextMatch(text: string, kind: PlaceholderKind, from: number): PlaceholderMatch | null {
  const { open, close } = FORMS[kind];
  let at = from;
  for (;;) {
    const start = text.indexOf(open, at);
    if (start === -1) return null;
    const closing = text.indexOf(close, start + 2);
    if (closing === -1) return null;
    if (closing > start + 2 && text[closing + 1] === close) {
      const group = text.slice(start + 2, closing);
      return { kind, group, name: group.trim(), start, end: closing + 2 };
    }
    // Every start before the closing character meets the same one and fails the same way.
    at = closing + 1;
  }
}

/** The matches of the given kinds from left to right, never overlapping. */
export function findPlaceholders(
  text: string,
  kinds: readonly PlaceholderKind[] = ['resource', 'variable'],
): PlaceholderMatch[] {
  const matches: PlaceholderMatch[] = [];
  const next = new Map(kinds.map((kind) => [kind, nextMatch(text, kind, 0)]));
  for (;;) {
    let first: PlaceholderMatch | null = null;
    for (const match of next.values()) {
      if (match && (!first || match.start < first.start)) first = match;
    }
    if (!first) return matches;
    matches.push(first);
    for (const [kind, match] of next) {
      if (match && match.start < first.end) next.set(kind, nextMatch(text, kind, first.end));
    }
  }
}

export const findResourcePlaceholders = (text: string) => findPlaceholders(text, ['resource']);
export const findVariablePlaceholders = (text: string) => findPlaceholders(text, ['variable']);

export type ResourceType = 'block' | 'response-format' | 'rag' | 'csv';
export type ChipKind = ResourceType | 'variable' | 'unknown';

/** The badge colour of each kind of chip; the insert menu marks kinds the same way. */
export const chipColors: Record<ChipKind, string> = {
  block: 'badge-primary',
  'response-format': 'badge-warning',
  rag: 'badge-success',
  csv: 'badge-secondary',
  variable: 'badge-info',
  unknown: 'badge-ghost',
};

export const chipColor = (kind: string): string =>
  (chipColors as Record<string, string | undefined>)[kind] ?? '';

export type TextSegment =
  | { type: 'text'; value: string }
  | { type: 'resource'; name: string; chipType: ResourceType | 'unknown' }
  | { type: 'variable'; name: string };

/** A text cut into plain pieces and placeholders, given how resource names are looked up. */
export function splitSegments(
  text: string,
  typeOf: (name: string) => ResourceType | null,
): TextSegment[] {
  const segments: TextSegment[] = [];
  let last = 0;
  for (const match of findPlaceholders(text)) {
    if (match.start > last) segments.push({ type: 'text', value: text.slice(last, match.start) });
    segments.push(
      match.kind === 'variable'
        ? { type: 'variable', name: match.name }
        : { type: 'resource', name: match.name, chipType: typeOf(match.name) ?? 'unknown' },
    );
    last = match.end;
  }
  if (last < text.length) segments.push({ type: 'text', value: text.slice(last) });
  return segments;
}

/** The distinct trimmed names of one kind in a text, in order of first appearance. */
function distinctNames(text: string, kind: PlaceholderKind): string[] {
  return [...new Set(findPlaceholders(text, [kind]).map((match) => match.name))];
}

/**
 * The variables that texts use, directly or through the blocks they name (down to MAX_DEPTH),
 * each name once in order of first appearance: the texts' own variables first, then those found
 * through blocks. `blockContent` gives the content of the block of exactly that name, or null.
 *
 * Names are only ever added once, so work that can add none is skipped without changing the
 * list: a walk from a name an earlier placeholder already walked from (the same walk again), a
 * block's variables once added, and placeholders that name no block. So repeating a
 * placeholder thousands of times costs one walk, and each block's text is searched once.
 */
export function collectVariableNames(
  texts: readonly string[],
  blockContent: (name: string) => string | null,
): string[] {
  const names = new Set<string>();
  for (const text of texts) {
    for (const name of distinctNames(text, 'variable')) names.add(name);
  }
  interface BlockNames {
    variables: string[];
    children: string[];
    added: boolean;
  }
  const blocks = new Map<string, BlockNames | null>();
  function blockNames(name: string): BlockNames | null {
    let found = blocks.get(name);
    if (found === undefined) {
      const content = blockContent(name);
      found =
        content === null
          ? null
          : {
              variables: distinctNames(content, 'variable'),
              children: distinctNames(content, 'resource').filter(
                (child) => blockContent(child) !== null,
              ),
              added: false,
            };
      blocks.set(name, found);
    }
    return found;
  }
  function scanBlock(name: string, visited: Set<string>, level: number) {
    if (level > MAX_DEPTH || visited.has(name)) return;
    visited.add(name);
    const block = blockNames(name);
    if (block === null) return;
    if (!block.added) {
      for (const variable of block.variables) names.add(variable);
      block.added = true;
    }
    for (const child of block.children) scanBlock(child, visited, level + 1);
  }
  const walked = new Set<string>();
  for (const text of texts) {
    for (const name of distinctNames(text, 'resource')) {
      if (walked.has(name)) continue;
      walked.add(name);
      scanBlock(name, new Set(), 0);
    }
  }
  return [...names];
}
