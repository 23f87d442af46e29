import { fileURLToPath } from 'node:url';
import { build, type Rollup } from 'vite';
import { describe, expect, it } from 'vitest';
import { removePropertyFallback } from './property-fallback';

const CONDITION =
  '(((-webkit-hyphens:none)) and (not (margin-trim:block))) or ((-moz-orient:inline) and (not (color:rgb(from red r g b))))';
const REGISTRATIONS =
  '@property --tw-shadow{syntax:"*";inherits:false;initial-value:0 0 #0000}' +
  '@property --tw-ring-offset-width{syntax:"<length>";inherits:false;initial-value:0}' +
  '@property --tw-font-weight{syntax:"*";inherits:false}' +
  '@property --radialprogress{syntax:"<percentage>";inherits:true;initial-value:0%}';
const FALLBACK = '--tw-shadow:0 0 #0000;--tw-ring-offset-width:0px;--tw-font-weight:initial';
const sheet = (layer: string, registrations = REGISTRATIONS) =>
  `${layer}@layer theme{:root{--x:1}}@layer utilities{.shadow{box-shadow:var(--tw-shadow)}}${registrations}`;
const block = (rules: string, condition = CONDITION) =>
  `@layer properties{@supports ${condition}{${rules}}}`;
const universal = (declarations: string) => `*,:before,:after,::backdrop{${declarations}}`;

describe('removePropertyFallback', () => {
  it('removes only the fallback block, keeping the layer in the order and every @property rule', () => {
    const css = sheet(block(universal(FALLBACK)));
    expect(removePropertyFallback(css)).toBe(sheet('@layer properties;'));
  });

  it.each([
    ['there is no fallback block', sheet('@layer properties;')],
    [
      'there are two fallback blocks',
      sheet(block(universal(FALLBACK)) + block(universal(FALLBACK))),
    ],
    [
      'the block is guarded by another condition',
      sheet(block(universal(FALLBACK), 'not (inset:0)')),
    ],
    [
      'the block also sets inherited variables on the root',
      sheet(block(`:root,:host{--radialprogress:0%}${universal(FALLBACK)}`)),
    ],
    ['the block holds another selector', sheet(block('*{--tw-shadow:0 0 #0000}'))],
    [
      'the layer holds another rule',
      sheet(block(universal(FALLBACK)).replace(/\}$/, '.x{color:red}}')),
    ],
    ['a variable is not registered', sheet(block(universal(`${FALLBACK};--tw-blur:initial`)))],
    ['a variable is registered as inherited', sheet(block(universal('--radialprogress:0%')))],
    ['a value differs from the initial value', sheet(block(universal('--tw-shadow:0 0 #000')))],
    [
      'a zero length is compared where the syntax is not a length',
      sheet(
        block(universal('--tw-shadow:0px')),
        '@property --tw-shadow{syntax:"*";inherits:false;initial-value:0}',
      ),
    ],
    ['a variable with no initial value gets one', sheet(block(universal('--tw-font-weight:700')))],
    ['the block is not closed', block(universal(FALLBACK)).slice(0, -1)],
  ])('refuses when %s', (_case, css) => {
    expect(() => removePropertyFallback(css)).toThrow();
  });
});

describe('the built stylesheet', () => {
  it(
    'has no @property fallback block and still registers the variables',
    { timeout: 120_000 },
    async () => {
      const root = fileURLToPath(new URL('.', import.meta.url));
      const output = (await build({
        root,
        logLevel: 'silent',
        build: { write: false },
      })) as Rollup.RollupOutput;
      const sheets = output.output.filter((file) => file.fileName.endsWith('.css'));
      expect(sheets).toHaveLength(1);
      const css = String((sheets[0] as Rollup.OutputAsset).source);
      expect(css.includes('-webkit-hyphens')).toBe(false);
      expect(css.slice(0, 31)).toBe('@layer properties;@layer theme{');
      for (const name of [
        '--tw-shadow',
        '--tw-border-style',
        '--tw-ring-offset-width',
        '--tw-font-weight',
      ]) {
        expect(
          new RegExp(`@property ${name}\\{syntax:"[^"]+";inherits:false`).test(css),
          name,
        ).toBe(true);
      }
    },
  );
});
