/**
 * Turns typed text into a resource name: Unicode lower case, white-space runs to "-", only a-z,
 * 0-9, "-" and "_" kept, "-" runs collapsed. Leading and trailing "-" stay (dialogs strip them on
 * save). JavaScript's white space is the reference: U+FEFF counts, U+0085 does not.
 */
export function normalizeName(text: string): string {
  return text
    .toLowerCase()
    .replace(/\s+/g, '-')
    .replace(/[^a-z0-9_-]/g, '')
    .replace(/-{2,}/g, '-');
}

/** The name a create dialog saves: the normalised field without leading or trailing "-". */
export function trimHyphens(name: string): string {
  return name.replace(/^-+|-+$/g, '');
}

/**
 * The extension that each kind's file name adds to a resource's name ("" for a RAG space, which
 * is a folder); a RAG document's file is `${name}.md` like a block's.
 */
export const NAME_EXTENSIONS = {
  block: '.md',
  tool: '.json',
  'response-format': '.json',
  rag: '',
  'rag-document': '.md',
  csv: '.csv',
  composition: '.md',
} as const;

/** The longest file or folder name the core writes, in UTF-8 bytes with its extension. */
export const MAX_FILE_NAME_BYTES = 255;

// C0, DEL, C1 and the two Unicode line breaks.
const isControl = (c: number) =>
  c < 0x20 || (c >= 0x7f && c <= 0x9f) || c === 0x2028 || c === 0x2029;
// The marks, embeddings, overrides and isolates of the bidirectional algorithm.
const isDirectionControl = (c: number) =>
  c === 0x061c ||
  c === 0x200e ||
  c === 0x200f ||
  (c >= 0x202a && c <= 0x202e) ||
  (c >= 0x2066 && c <= 0x2069);
const holds = (text: string, test: (c: number) => boolean) =>
  [...text].some((character) => test(character.codePointAt(0)!));
const DEVICE = /^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/;

const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

/**
 * Why the core would refuse name for a new resource whose file name adds extension, in the
 * core's own words, or null when it would take it. The same rules as the core's, tested against
 * the same table (tests/cases/new_resource_names.json).
 */
export function newNameProblem(name: string, extension: string): string | null {
  if (holds(name, isControl))
    return 'Name cannot contain line breaks, tabs or other control characters';
  if (holds(name, isDirectionControl))
    return 'Name cannot contain characters that change the text direction';
  if (name === '') return 'Invalid name "": the name is empty';
  if (name === '.' || name === '..')
    return `Invalid name "${name}": the name is a folder reference`;
  if (/[/\\]/.test(name)) return `Invalid name "${name}": the name holds a path separator`;
  const stem = name.split('.')[0].replace(/[a-z]/g, (c) => c.toUpperCase());
  if (DEVICE.test(stem)) return `Invalid name "${name}": the name is reserved by Windows`;
  if (name.trim() !== name) return 'Name cannot begin or end with a space';
  const limit = MAX_FILE_NAME_BYTES - utf8Bytes(extension);
  if (utf8Bytes(name) > limit) {
    return `Name is too long (at most ${limit} characters; accented letters, symbols and other scripts count 2 to 4 each)`;
  }
  return null;
}
