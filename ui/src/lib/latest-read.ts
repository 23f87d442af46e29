/**
 * Keeps only the latest answer of a read. Each read started is numbered, and its answer is used
 * only while no later read has started and nothing dropped it since: an answer for another
 * composition, for a read that a later one overtook, or for a view that has gone meanwhile is
 * left unused.
 */
export interface Read {
  /** True until a later read starts or `drop` is called. */
  current(): boolean;
}

export class LatestRead {
  #issued = 0;

  /** Starts a read; every read started before it is stale from now on. */
  begin(): Read {
    const mine = ++this.#issued;
    return { current: () => mine === this.#issued };
  }

  /** Makes every read started so far stale (the view closed, or what it read for went). */
  drop(): void {
    this.#issued++;
  }
}
