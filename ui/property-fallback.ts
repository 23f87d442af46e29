import type { Plugin } from 'vite';

/*
 * Tailwind adds to its CSS a block for browsers that lack `@property`: every element and
 * pseudo-element gets every registered `--tw-*` variable at its initial value. The condition that
 * guards it also holds in the WebKitGTK this page runs in, which does support `@property`, so
 * there the block only repeats the registered initial values on each of the page's thousands of
 * elements, and every style recalculation pays for it. The build removes it, and refuses to
 * build when the block no longer has the shape this code knows, or when a variable it sets is
 * not registered with that same initial value (then removing it could change a style).
 */

const BLOCK_START = '@layer properties{@supports ';
const SELECTOR = '*,:before,:after,::backdrop';

export class PropertyFallbackError extends Error {}

// The index of the brace that closes the one opened at `open`.
function closingBrace(css: string, open: number): number {
  let depth = 0;
  for (let i = open; i < css.length; i++) {
    if (css[i] === '{') depth++;
    else if (css[i] === '}' && --depth === 0) return i;
  }
  throw new PropertyFallbackError('unbalanced braces after the @property fallback block');
}

interface Registration {
  syntax: string;
  inherits: boolean;
  initial: string | null;
}

// The registered properties by name.
function registrations(css: string): Map<string, Registration> {
  const found = new Map<string, Registration>();
  for (const [, name, body] of css.matchAll(/@property (--[\w-]+)\{([^}]*)\}/g)) {
    const fields = new Map(
      body.split(';').map((field) => {
        const colon = field.indexOf(':');
        return [field.slice(0, colon).trim(), field.slice(colon + 1).trim()] as const;
      }),
    );
    found.set(name, {
      syntax: fields.get('syntax') ?? '',
      inherits: fields.get('inherits') === 'true',
      initial: fields.get('initial-value') ?? null,
    });
  }
  return found;
}

// Whether the fallback's value is the registration's initial value. The minifier writes a zero
// length as 0 in one place and 0px in the other; both compute to 0px for a <length>.
function sameValue(registration: Registration, value: string): boolean {
  const initial = registration.initial ?? 'initial';
  if (initial === value) return true;
  const zeroLength = /^0(px|em|rem)?$/;
  return registration.syntax === '"<length>"' && zeroLength.test(initial) && zeroLength.test(value);
}

/** The minified CSS without Tailwind's `@property` fallback block; throws if it cannot be removed
 * exactly. The layer keeps its place in the layer order. */
export function removePropertyFallback(css: string): string {
  const start = css.indexOf(BLOCK_START);
  if (start < 0 || css.indexOf(BLOCK_START, start + 1) >= 0) {
    throw new PropertyFallbackError(`expected exactly one "${BLOCK_START}" block`);
  }
  const supportsOpen = css.indexOf('{', start + BLOCK_START.length);
  const condition = css.slice(start + BLOCK_START.length, supportsOpen);
  if (!condition.includes('-webkit-hyphens')) {
    throw new PropertyFallbackError(`unexpected @supports condition: ${condition}`);
  }
  const end = closingBrace(css, css.indexOf('{', start));
  const supportsEnd = closingBrace(css, supportsOpen);
  if (supportsEnd + 1 !== end) {
    throw new PropertyFallbackError('the properties layer holds more than the fallback block');
  }
  const inner = css.slice(supportsOpen + 1, supportsEnd);
  const rule = /^\*,:before,:after,::backdrop\{([^{}]*)\}$/.exec(inner);
  if (!rule)
    throw new PropertyFallbackError(
      `expected one "${SELECTOR}" rule in the fallback block, found: ${inner.slice(0, 200)}`,
    );

  const registered = registrations(css);
  const declarations = rule[1].split(';').filter((declaration) => declaration !== '');
  if (declarations.length === 0)
    throw new PropertyFallbackError('the fallback block sets no variable');
  for (const declaration of declarations) {
    const colon = declaration.indexOf(':');
    const name = declaration.slice(0, colon);
    const value = declaration.slice(colon + 1);
    const registration = registered.get(name);
    if (!registration)
      throw new PropertyFallbackError(
        `${name} is set by the fallback block but not registered with @property`,
      );
    if (registration.inherits)
      throw new PropertyFallbackError(
        `${name} is registered as inherited; its fallback on every element is not redundant`,
      );
    if (!sameValue(registration, value)) {
      throw new PropertyFallbackError(
        `${name}: the fallback sets ${value}, the registration's initial value is ${registration.initial}`,
      );
    }
  }
  return `${css.slice(0, start)}@layer properties;${css.slice(end + 1)}`;
}

/** Removes the fallback block from every emitted stylesheet of a build. */
export function propertyFallbackPlugin(): Plugin {
  return {
    name: 'korvella:remove-property-fallback',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const sheets = Object.values(bundle).filter(
        (file) => file.type === 'asset' && file.fileName.endsWith('.css'),
      );
      const tailwind = sheets.filter(
        (sheet) => sheet.type === 'asset' && String(sheet.source).includes('@property --tw-'),
      );
      if (tailwind.length === 0)
        this.error('no stylesheet of the build registers Tailwind properties');
      for (const sheet of tailwind) {
        if (sheet.type !== 'asset') continue;
        try {
          sheet.source = removePropertyFallback(String(sheet.source));
        } catch (error) {
          this.error(
            `${sheet.fileName}: Tailwind's @property fallback block: ${(error as Error).message}`,
          );
        }
      }
    },
  };
}
