/**
 * The options of a native select made from a list by plain DOM calls, for selects of thousands of
 * entries: one effect for the whole list instead of one per option, and no copy of the list. An
 * option is kept from one list to the next by its key (moved, its value and label brought up to
 * date), as a keyed each block keeps it, so a list that changes by one row changes one option.
 */
export interface OptionRow {
  /** The option's identity across lists. */
  key: string;
  value: string;
  label: string;
  disabled?: boolean;
}

export interface OptionList<T> {
  /** Options before the items' own, such as a placeholder. */
  leading?: readonly OptionRow[];
  items: readonly T[];
  key: (item: T) => string;
  value: (item: T) => string;
  label: (item: T) => string;
}

const keyed = new WeakMap<HTMLSelectElement, Map<string, HTMLOptionElement>>();

/**
 * Makes the select's options the leading ones and then one per item, in order, and selects the
 * option of that value; with none of that value no option is selected.
 */
export function fillOptions<T>(select: HTMLSelectElement, list: OptionList<T>, value: string) {
  // Options inserted one by one into a select in the document cost the browser about twice as much
  // as into one outside it: an empty select is filled out of the document and put back in its place.
  const parent = select.parentNode;
  if (parent && select.firstChild === null && document.activeElement !== select) {
    const next = select.nextSibling;
    select.remove();
    fill(select, list, value);
    parent.insertBefore(select, next);
    select.value = value;
  } else fill(select, list, value);
}

function fill<T>(select: HTMLSelectElement, list: OptionList<T>, value: string) {
  const before = keyed.get(select);
  const after = new Map<string, HTMLOptionElement>();
  const wanted: HTMLOptionElement[] = [];
  const take = (key: string, optionValue: string, label: string, disabled: boolean) => {
    if (after.has(key)) return;
    let option = before?.get(key);
    if (option) {
      if (option.value !== optionValue) option.value = optionValue;
      if (option.textContent !== label) option.textContent = label;
    } else {
      option = document.createElement('option');
      option.value = optionValue;
      option.textContent = label;
    }
    if (option.disabled !== disabled) option.disabled = disabled;
    after.set(key, option);
    wanted.push(option);
  };
  for (const row of list.leading ?? []) take(row.key, row.value, row.label, row.disabled ?? false);
  for (const item of list.items) take(list.key(item), list.value(item), list.label(item), false);
  keyed.set(select, after);

  // Anything else in the select goes: options of rows that left the list, and any other child.
  const kept = new Set<Element>(wanted);
  for (const child of [...select.children]) if (!kept.has(child)) child.remove();
  // Then the kept options are put in order and the new ones inserted, a run of them at once: a
  // list in the same order moves nothing.
  let cursor = select.firstElementChild;
  const fresh = document.createDocumentFragment();
  for (const option of wanted) {
    if (option.parentNode !== select) {
      fresh.append(option);
      continue;
    }
    if (fresh.firstChild) select.insertBefore(fresh, cursor);
    if (option === cursor) cursor = cursor.nextElementSibling;
    else select.insertBefore(option, cursor);
  }
  if (fresh.firstChild) select.insertBefore(fresh, cursor);
  select.value = value;
}
