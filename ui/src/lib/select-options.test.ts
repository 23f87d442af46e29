import { describe, expect, it } from 'vitest';
import { fillOptions, type OptionList, type OptionRow } from './select-options';

interface Row {
  id: string;
  name: string;
}

const PLACEHOLDER: OptionRow = { key: '', value: '', label: 'Pick one...', disabled: true };
const list = (items: Row[], leading: OptionRow[] = []): OptionList<Row> => ({
  leading,
  items,
  key: (row) => row.id,
  value: (row) => row.id,
  label: (row) => row.name,
});
const rows = (...names: string[]) => names.map((name) => ({ id: `id-${name}`, name }));

// What the select holds: each option as value=label (with ! when disabled), and its selection.
function shown(select: HTMLSelectElement) {
  return {
    options: [...select.children].map((node) => {
      const option = node as HTMLOptionElement;
      return `${option.value}=${option.textContent}${option.disabled ? '!' : ''}`;
    }),
    selected: select.selectedIndex === -1 ? null : select.value,
  };
}

describe('fillOptions', () => {
  // Each case fills a fresh select with each step in turn and checks what the last one shows.
  it.each<{
    note: string;
    steps: [OptionList<Row>, string][];
    options: string[];
    selected: string | null;
  }>([
    {
      note: 'the items in order, the one of the value selected',
      steps: [[list(rows('a', 'b', 'c')), 'id-b']],
      options: ['id-a=a', 'id-b=b', 'id-c=c'],
      selected: 'id-b',
    },
    {
      note: 'a value no option has selects none',
      steps: [[list(rows('a', 'b')), 'id-x']],
      options: ['id-a=a', 'id-b=b'],
      selected: null,
    },
    {
      note: 'the placeholder leads and is selected by the empty value',
      steps: [[list(rows('a'), [PLACEHOLDER]), '']],
      options: ['=Pick one...!', 'id-a=a'],
      selected: '',
    },
    {
      note: 'the placeholder alone with an empty list',
      steps: [[list([], [PLACEHOLDER]), '']],
      options: ['=Pick one...!'],
      selected: '',
    },
    {
      note: 'the placeholder goes once a value is chosen',
      steps: [
        [list(rows('a', 'b'), [PLACEHOLDER]), ''],
        [list(rows('a', 'b')), 'id-a'],
      ],
      options: ['id-a=a', 'id-b=b'],
      selected: 'id-a',
    },
    {
      note: 'a replaced list: a row added first, one removed, one renamed',
      steps: [
        [list(rows('a', 'b', 'c')), 'id-c'],
        [
          list([
            { id: 'id-n', name: 'n' },
            { id: 'id-a', name: 'a' },
            { id: 'id-c', name: 'c2' },
          ]),
          'id-c',
        ],
      ],
      options: ['id-n=n', 'id-a=a', 'id-c=c2'],
      selected: 'id-c',
    },
    {
      note: 'a reversed list',
      steps: [
        [list(rows('a', 'b', 'c', 'd')), 'id-a'],
        [list(rows('d', 'c', 'b', 'a')), 'id-a'],
      ],
      options: ['id-d=d', 'id-c=c', 'id-b=b', 'id-a=a'],
      selected: 'id-a',
    },
    {
      note: 'new rows between kept ones, in order',
      steps: [
        [list(rows('a', 'd')), 'id-d'],
        [list(rows('a', 'b', 'c', 'd', 'e')), 'id-d'],
      ],
      options: ['id-a=a', 'id-b=b', 'id-c=c', 'id-d=d', 'id-e=e'],
      selected: 'id-d',
    },
    {
      note: 'the selected row removed selects none',
      steps: [
        [list(rows('a', 'b')), 'id-b'],
        [list(rows('a')), 'id-b'],
      ],
      options: ['id-a=a'],
      selected: null,
    },
    {
      note: 'the list emptied',
      steps: [
        [list(rows('a', 'b')), 'id-a'],
        [list([]), 'id-a'],
      ],
      options: [],
      selected: null,
    },
    {
      note: 'a second row of the same key is left out',
      steps: [[list([...rows('a'), { id: 'id-a', name: 'again' }]), 'id-a']],
      options: ['id-a=a'],
      selected: 'id-a',
    },
  ])('$note', ({ steps, options, selected }) => {
    const select = document.createElement('select');
    for (const [next, value] of steps) fillOptions(select, next, value);
    expect(shown(select)).toEqual({ options, selected });
  });

  it('keeps the option of a kept row, and the value of a row whose label changed', () => {
    const select = document.createElement('select');
    fillOptions(select, { ...list(rows('a', 'b')), value: (row) => row.name }, 'b');
    const [a, b] = [...select.options];
    fillOptions(
      select,
      {
        ...list([{ id: 'id-b', name: 'b' }, ...rows('c'), { id: 'id-a', name: 'a2' }]),
        value: (row) => row.name,
      },
      'b',
    );
    expect([...select.options]).toEqual([b, expect.any(HTMLOptionElement), a]);
    expect(a.value).toBe('a2');
    expect(select.value).toBe('b');
  });

  it('fills an empty select in its place among its siblings, and one that has focus in place', () => {
    const row = document.createElement('div');
    row.innerHTML = '<span>before</span><select></select><button>after</button>';
    document.body.append(row);
    const select = row.querySelector('select')!;
    fillOptions(select, list(rows('a', 'b')), 'id-b');
    expect([...row.children].map((node) => node.tagName)).toEqual(['SPAN', 'SELECT', 'BUTTON']);
    expect(row.querySelector('select')).toBe(select);
    expect(shown(select)).toEqual({ options: ['id-a=a', 'id-b=b'], selected: 'id-b' });

    fillOptions(select, list([]), '');
    select.focus();
    fillOptions(select, list(rows('c')), 'id-c');
    expect([document.activeElement, shown(select)]).toEqual([
      select,
      { options: ['id-c=c'], selected: 'id-c' },
    ]);
    row.remove();
  });

  it('shows the selected value again over a pick the page did not take', () => {
    const select = document.createElement('select');
    const items = list(rows('a', 'b'));
    fillOptions(select, items, 'id-a');
    select.value = 'id-b';
    // The open row is still a; the next fill, with the same list, shows it.
    fillOptions(select, items, 'id-a');
    expect(select.value).toBe('id-a');
  });
});
