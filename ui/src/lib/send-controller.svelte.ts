/**
 * The page's side of the running sends. The core runs every send and publishes the whole state of
 * all of them as the "send-state" event on each change; this mirror follows those snapshots, and
 * reads the state once when it connects, so that a page loaded while sends run shows them too.
 * The core also shows a failed send's error toast itself, so nothing here raises one.
 */
/* eslint-disable svelte/prefer-svelte-reactivity -- the two cells hold collections that are
   replaced whole from each snapshot, never changed in place */
import * as core from './core';
import { errorMessage } from './errors';
import { onHostEvent } from './host-events';
import { LatestRead } from './latest-read';
import { store } from './store.svelte';
import type { SendContextState, SendStateSnapshot, ToolCall } from './types';

/** One running send. A view may keep the object: it stays the same while its send runs. */
export class SendContext {
  readonly sessionId: string;
  state = $state<SendContextState['state']>('sending');
  pendingToolCalls = $state.raw<readonly ToolCall[]>([]);
  currentToolCallIndex = $state(0);
  messageCount = $state(0);

  constructor(sessionId: string) {
    this.sessionId = sessionId;
  }

  update(next: SendContextState): void {
    this.state = next.state;
    // Each snapshot brings new lists: only a real change notifies the views.
    if (JSON.stringify(next.pendingToolCalls) !== JSON.stringify(this.pendingToolCalls)) {
      this.pendingToolCalls = next.pendingToolCalls;
    }
    this.currentToolCallIndex = next.currentToolCallIndex;
    this.messageCount = next.messageCount;
  }
}

const sameOrder = (a: Iterable<string>, b: readonly string[]) => {
  const list = [...a];
  return list.length === b.length && list.every((id, i) => id === b[i]);
};

export class SendController {
  /** Session id → the running send. */
  sends = $state.raw<ReadonlyMap<string, SendContext>>(new Map());
  /** Ids of the sessions whose send runs, in the order the sends began. */
  liveSessions = $state.raw<ReadonlySet<string>>(new Set());
  // The read of the state at connecting; an event that comes while it is out is newer.
  #reads = new LatestRead();

  /** Follows the core's sends from now on; returns the function that stops following. */
  connect(): () => void {
    const stop = onHostEvent('send-state', (snapshot) => {
      this.#reads.drop();
      this.apply(snapshot);
    });
    void this.#readState();
    return stop;
  }

  /** Takes one snapshot: every cell is replaced only when what it holds has changed. */
  apply(snapshot: SendStateSnapshot): void {
    const ids = Object.keys(snapshot.sends);
    if (!sameOrder(this.sends.keys(), ids)) {
      this.sends = new Map(ids.map((id) => [id, this.sends.get(id) ?? new SendContext(id)]));
    }
    for (const id of ids) this.sends.get(id)!.update(snapshot.sends[id]);
    if (!sameOrder(this.liveSessions, snapshot.liveSessions)) {
      this.liveSessions = new Set(snapshot.liveSessions);
    }
  }

  /**
   * Sends the open composition as the editor shows it. Null: the send has started (its session is
   * then the active session) or no composition is open; otherwise the text saying why it was refused.
   * A refusal that comes back after another composition was opened is dropped too: it would be
   * shown as if the open one had been refused.
   */
  async send(): Promise<string | null> {
    const input = store.editorComposition();
    if (!input) return null;
    const { refusal, session } = await core.send(input);
    // The answer is shown beside its own composition only: another one may be open by now.
    if (store.activeComposition?.id !== input.composition.id) return null;
    if (session) store.setActiveSession(session);
    return refusal ?? null;
  }

  /** Ends that running send; the core publishes the end. */
  abort(sessionId: string): Promise<void> {
    return core.abort(sessionId);
  }

  /** Hands the user's result for one pending tool call of that send to the core. */
  handleToolResponse(sessionId: string, index: number, text: string): Promise<void> {
    return core.handleToolResponse(sessionId, index, text);
  }

  async #readState(): Promise<void> {
    const read = this.#reads.begin();
    try {
      const snapshot = await core.getSendState();
      if (read.current()) this.apply(snapshot);
    } catch (e) {
      console.warn('Reading the running sends failed:', errorMessage(e));
    }
  }
}

export const sendController = new SendController();
