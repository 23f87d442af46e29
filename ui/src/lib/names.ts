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
