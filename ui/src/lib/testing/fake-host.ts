/**
 * A stand-in for the host side of the bridge in tests: it answers the page's calls from a table of
 * handlers and records every call in order. A core command may be given by its function name alone
 * ("getBlocks" for "plugin:core|getBlocks"). Calls arrive as the JSON text the relay reads, so
 * what they hold is what the host would get.
 */

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeHost {
  calls: Call[];
  /** Function names of the core calls, in order. */
  coreCalls(): string[];
  /** Sets or replaces the handler of a command. */
  on(cmd: string, handler: CommandHandler): void;
  /** Sends a host event to the page. */
  emit(name: string, payload?: unknown): void;
  restore(): void;
}

const CORE = 'plugin:core|';

/** A handler that rejects the way the host does: with a plain text. */
export const fail =
  (text: string): CommandHandler =>
  () => {
    throw text;
  };

/** A handler that answers a fixed value. */
export const answer =
  (value: unknown): CommandHandler =>
  () =>
    value;

export function installFakeHost(initial: Record<string, CommandHandler> = {}): FakeHost {
  const handlers = new Map(Object.entries(initial));
  const calls: Call[] = [];

  async function reply(id: number, cmd: string, args: Record<string, unknown>) {
    const handler = handlers.get(cmd) ?? handlers.get(cmd.slice(CORE.length));
    let data;
    try {
      if (!handler) throw `Unknown command ${cmd}`;
      data = { korvella: 'reply', id, ok: true, value: await handler(args) };
    } catch (e) {
      data = {
        korvella: 'reply',
        id,
        ok: false,
        error: e instanceof Error ? e.message : String(e),
      };
    }
    window.dispatchEvent(new MessageEvent('message', { data, source: window }));
  }

  // The page's bridge sends each call as the JSON text of an event's detail.
  function onInvoke(event: Event) {
    const message = JSON.parse((event as CustomEvent<string>).detail) as {
      korvella?: string;
      id: number;
      cmd: string;
      args: Record<string, unknown>;
    };
    if (message?.korvella !== 'invoke') return;
    calls.push({ cmd: message.cmd, args: message.args });
    void reply(message.id, message.cmd, message.args);
  }
  window.addEventListener('korvella-invoke', onInvoke);

  return {
    calls,
    coreCalls: () =>
      calls.filter((c) => c.cmd.startsWith(CORE)).map((c) => c.cmd.slice(CORE.length)),
    on: (cmd, handler) => void handlers.set(cmd, handler),
    emit: (name, payload) => window.__korvellaEvent?.(name, payload),
    restore: () => {
      window.removeEventListener('korvella-invoke', onInvoke);
    },
  };
}
