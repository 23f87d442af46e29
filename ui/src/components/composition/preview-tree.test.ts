import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { store } from '../../lib/store.svelte';
import type { Block } from '../../lib/types';
import { buildPreview, expansionKey, MAX_BADGES, type PreviewNode } from './preview-tree';
import TextPreview from './TextPreview.svelte';

const blocks: Record<string, string> = {
  intro: 'Hi [[name]] from {{outro}}',
  outro: 'bye',
  twice: '{{a}} and {{a}}',
  empty: '',
  b1: '{{b2}}',
  b2: '{{b3}}',
  b3: '{{b4}}',
  b4: 'end',
};
const lookups = {
  typeOf: (name: string) => (name in blocks ? 'block' : name === 'fmt' ? 'response-format' : null),
  blockContent: (name: string) => blocks[name] ?? null,
};

type Chip = Extract<PreviewNode, { kind: 'chip' }>;
const chips = (nodes: PreviewNode[]) => nodes.filter((n): n is Chip => n.kind === 'chip');

describe('buildPreview', () => {
  it('cuts a text into plain pieces and chips of their kinds', () => {
    const nodes = buildPreview('Hello {{intro}} [[name]]! {{fmt}} {{nobody}}', lookups, new Set());
    expect(
      nodes.map((n) => (n.kind === 'text' ? n.value : `${n.kind}:${(n as Chip).name}`)),
    ).toEqual(['Hello ', 'chip:intro', ' ', 'chip:name', '! ', 'chip:fmt', ' ', 'chip:nobody']);
    expect(chips(nodes).map((c) => [c.chipType, c.expandable])).toEqual([
      ['block', true],
      ['variable', false],
      ['response-format', false],
      ['unknown', false],
    ]);
  });

  it('lists the placeholders of a closed block, one badge per occurrence', () => {
    const [intro] = chips(buildPreview('{{intro}}', lookups, new Set()));
    expect(intro.badges).toEqual([
      { name: 'name', kind: 'variable' },
      { name: 'outro', kind: 'block' },
    ]);
    const [twice] = chips(buildPreview('{{twice}}', lookups, new Set()));
    expect(twice.badges.map((b) => b.name)).toEqual(['a', 'a']);
    const [empty] = chips(buildPreview('{{empty}}', lookups, new Set()));
    expect(empty.expandable).toBe(false);
    expect(empty.badges).toEqual([]);
  });

  it('opens every chip of one block at one level together, and stops at level 3', () => {
    const open = new Set(
      [0, 1, 2, 3].flatMap((l) => ['b1', 'b2', 'b3', 'b4'].map((n) => expansionKey(l, n))),
    );
    const nodes = buildPreview('{{b1}} {{b1}}', lookups, open);
    const [first, second] = chips(nodes);
    expect(first.expanded && second.expanded).toBe(true);
    const b2 = chips(first.children)[0];
    const b3 = chips(b2.children)[0];
    const b4 = chips(b3.children)[0];
    expect([b2.level, b3.level, b4.level]).toEqual([1, 2, 3]);
    expect(b3.expanded).toBe(true);
    // In text shown at level 3 a block chip has no expander.
    expect(b4.expandable).toBe(false);
    expect(b4.children).toEqual([]);
  });

  it('stays bounded for a block of a hundred blocks of a hundred blocks, all open', () => {
    const wide: Record<string, string> = {
      top: Array.from({ length: 100 }, () => '{{mid}}').join(' '),
      mid: Array.from({ length: 100 }, () => '{{leaf}}').join(' '),
      leaf: Array.from({ length: 100 }, () => '[[v]]').join(' '),
    };
    const wideLookups = {
      typeOf: (name: string) => (name in wide ? ('block' as const) : null),
      blockContent: (name: string) => wide[name] ?? null,
    };
    const open = new Set([expansionKey(0, 'top'), expansionKey(1, 'mid'), expansionKey(2, 'leaf')]);
    let count = 0;
    const walk = (nodes: PreviewNode[]) => {
      for (const node of nodes) {
        count++;
        if (node.kind === 'chip') {
          count += node.badges.length;
          walk(node.children);
        }
      }
    };
    walk(buildPreview('{{top}}', wideLookups, open));
    expect(count).toBeLessThan(2500);
    const [closedMid] = chips(
      chips(buildPreview('{{top}}', wideLookups, new Set([expansionKey(0, 'top')])))[0].children,
    );
    expect(closedMid.badges).toHaveLength(MAX_BADGES);
    expect(closedMid.moreBadges).toBe(100 - MAX_BADGES);
  });
});

describe('buildPreview over repeated placeholders', () => {
  it('cuts each block into segments once however often it is shown', () => {
    const chain: Record<string, string> = {
      b1: '{{b2}}\n'.repeat(300),
      b2: '{{b3}}\n'.repeat(300),
      b3: '{{b4}}\n'.repeat(300),
      b4: 'a line for [[who]]',
    };
    let lookupsMade = 0;
    const chainLookups = {
      typeOf: (name: string) => {
        lookupsMade++;
        return name in chain ? ('block' as const) : null;
      },
      blockContent: (name: string) => chain[name] ?? null,
    };
    const open = new Set(
      [0, 1, 2].flatMap((l) => ['b1', 'b2', 'b3'].map((n) => expansionKey(l, n))),
    );
    const nodes = buildPreview('{{b1}}'.repeat(300), chainLookups, open);
    expect(nodes.at(-1)).toEqual({ kind: 'cut' });
    // One message's 300 names and the 300 of each block's text, not 300 per chip shown.
    expect(lookupsMade).toBeLessThanOrEqual(4 * 300);
  });
});

describe('TextPreview', () => {
  afterEach(() => {
    store.blocks = [];
  });
  const block = (name: string, content: string): Block => ({
    id: name,
    name,
    content,
    created_at: '',
    updated_at: '',
  });

  it('shows text and chips as text, reports chip clicks and opens a block in place', async () => {
    store.blocks = [block('intro', '<b>bold</b> {{x}}')];
    const onchipclick = vi.fn();
    render(TextPreview, { content: 'Hello {{intro}} [[<img src=x>]]!', onchipclick });
    const box = screen.getByTestId('text-preview');
    expect(box.querySelector('img, b')).toBeNull();
    const [intro, variable] = screen.getAllByRole('button').filter((b) => b.dataset.chip);
    expect(intro.className).toContain('badge-primary');
    expect(variable.className).toContain('badge-info');
    expect(variable.textContent).toBe(' <img src=x> ');
    await fireEvent.click(variable);
    await fireEvent.keyDown(intro, { key: 'Enter' });
    expect(onchipclick.mock.calls).toEqual([
      ['<img src=x>', 'variable'],
      ['intro', 'block'],
    ]);
    // Closed: a badge per placeholder of the block; the expander opens it without a click report.
    expect(box.textContent).toBe('Hello ▸ intro x  <img src=x> !');
    await fireEvent.click(screen.getByLabelText('Expand'));
    expect(onchipclick).toHaveBeenCalledTimes(2);
    expect(box.textContent).toBe('Hello ▾ intro <b>bold</b>  x   <img src=x> !');
    expect(box.querySelector('b')).toBeNull();
  });

  it('shows "Empty message" for an empty text', () => {
    render(TextPreview, { content: '' });
    expect(screen.getByTestId('text-preview').textContent?.trim()).toBe('Empty message');
  });

  it("floats the owner's buttons at the start of the box, beside the text and not part of it", () => {
    const actions = createRawSnippet(() => ({
      render: () => '<div class="float-right"><button>Edit</button></div>',
    }));
    render(TextPreview, { content: 'Hello there', actions });
    const text = screen.getByTestId('text-preview');
    const box = text.parentElement!;
    expect(box.firstElementChild).toBe(screen.getByRole('button', { name: 'Edit' }).parentElement);
    expect(text.textContent).toBe('Hello there');
  });
});
