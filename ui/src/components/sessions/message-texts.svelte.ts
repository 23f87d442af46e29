/**
 * The whole texts of one thread's long messages. The thread reads its rows with every text cut to
 * its first HEAD_CHARS characters, so that it shows at once however long an answer is; the rest
 * of each cut text is read here in parts of PART_CHARS, one after another, and the thread shows it
 * as it comes. Stored rows never change, so what has been read stays valid across reloads.
 *
 * Characters are counted as the core counts them (code points): a part of n characters is not n
 * UTF-16 units long, so the count read so far is kept apart from the text.
 */
import { SvelteMap } from 'svelte/reactivity';
import { getChatMessageText } from '../../lib/core';
import type { ChatMessage } from '../../lib/types';

/** The most characters of a text that the first read of a thread brings. */
export const HEAD_CHARS = 65536;
/** The characters of each later read; small enough that no read holds the page up for long. */
export const PART_CHARS = 524288;

/** A cut text as read so far: its parts in order (its start first), and, once read to its end, whole. */
export interface ShownText {
  parts: readonly string[];
  whole: string | null;
}

type Column = 'content' | 'tool_arguments';

/** The column a thread shows of a row, its text as read and its whole length (if it came cut). */
function shownColumn(row: ChatMessage): { column: Column; text: string; chars: number | null } {
  const column: Column = row.is_tool_call === 1 ? 'tool_arguments' : 'content';
  const chars = column === 'content' ? row.content_chars : row.tool_arguments_chars;
  return { column, text: row[column] ?? '', chars: chars ?? null };
}

export class MessageTexts {
  #texts = new SvelteMap<string, ShownText>();
  #loading = Promise.resolve();
  #stopped = false;

  /** What has been read of a row's cut text; null for a row that came whole. */
  of(row: ChatMessage): ShownText | null {
    return this.#texts.get(row.id) ?? null;
  }

  /** Starts reading the rest of every cut text among the rows that is not read yet. */
  complete(rows: readonly ChatMessage[]): void {
    for (const row of rows) {
      const { column, text, chars } = shownColumn(row);
      if (chars === null || chars <= HEAD_CHARS || this.#texts.has(row.id)) continue;
      this.#set(row.id, { parts: [text], whole: null });
      // A failing read is left to the page's handler of unhandled failures (it shows it); the
      // next text is still read.
      this.#loading = this.#loading
        .then(() => this.#readRest(row.id, column, chars))
        .catch((failure: unknown) => void Promise.reject(failure));
    }
  }

  /** Stops reading (the thread is gone). */
  stop(): void {
    this.#stopped = true;
  }

  async #readRest(id: string, column: Column, chars: number): Promise<void> {
    let read = HEAD_CHARS;
    while (read < chars && !this.#stopped) {
      const part = await getChatMessageText(id, column, read, PART_CHARS);
      if (this.#stopped) return;
      read += PART_CHARS;
      // The parts stay apart while they come: joining megabytes at every part would cost more
      // than the part. An empty part means the text ended sooner than said.
      const parts = [...(this.#texts.get(id)?.parts ?? []), ...(part ? [part] : [])];
      const complete = read >= chars || !part;
      this.#set(id, { parts, whole: complete ? parts.join('') : null });
      if (complete) return;
    }
  }

  #set(id: string, text: ShownText): void {
    this.#texts.set(id, text);
  }
}
