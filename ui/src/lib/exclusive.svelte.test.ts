import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { exclusive } from './exclusive.svelte';
import { deferred } from './testing/deferred';

describe('exclusive', () => {
  it('ignores calls while a run is under way, and takes the next one after it', async () => {
    const gate = deferred<void>();
    let runs = 0;
    const action = exclusive(async () => {
      runs++;
      await gate.promise;
    });
    const first = action();
    void action();
    expect(action.running).toBe(true);
    gate.resolve();
    await first;
    expect(runs).toBe(1);
    expect(action.running).toBe(false);
    await action();
    expect(runs).toBe(2);
  });

  it('ends the run when the action fails', async () => {
    const action = exclusive(async () => {
      throw new Error('no');
    });
    await expect(action()).rejects.toThrow('no');
    expect(action.running).toBe(false);
  });

  it('lets a view follow the run, so a button is disabled while it lasts', async () => {
    const gate = deferred<void>();
    const action = exclusive(() => gate.promise);
    const seen: boolean[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        seen.push(action.running);
      });
    });
    flushSync();
    const run = action();
    flushSync();
    gate.resolve();
    await run;
    flushSync();
    stop();
    expect(seen).toEqual([false, true, false]);
  });
});
