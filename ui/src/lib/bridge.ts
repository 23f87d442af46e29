/**
 * The page's side of the bridge to the host.
 *
 * Calls go out as the JSON text of {korvella: "invoke", id, cmd, args, reply: "text"}, the detail
 * of a "korvella-invoke" event dispatched on the window: the host's relay hears it at once and
 * sends the call on before the page renders what its caller changed, where a window message would
 * wait for a task of its own, often behind that rendering. The relay answers with a window message
 * {korvella: "reply", id, text} whose source is this window, the text being the host's reply
 * {ok, value | error} as JSON, parsed here (one parse of a large value, rather than a parse and a
 * copy in the relay). A text of 64 Ki characters or more comes instead as a "korvella-reply" event
 * whose detail is the call's id, a space and the text, which crosses to the page without the two
 * copies a message makes. A failure of the relay itself comes as {korvella: "reply", id, ok: false,
 * error}. A refusal carries the core's plain text, and the call rejects with that text.
 * Events come in through `window.__korvellaEvent(name, payload)`, which the host calls.
 */

interface Reply {
  korvella: 'reply';
  id: number;
  text?: string;
  ok?: boolean;
  value?: unknown;
  error?: unknown;
}

interface Answer {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

type Handler = (payload: any) => void; // eslint-disable-line @typescript-eslint/no-explicit-any

declare global {
  interface Window {
    __korvellaEvent?: (name: string, payload: unknown) => void;
  }
}

const pending = new Map<
  number,
  { resolve: (value: unknown) => void; reject: (e: unknown) => void }
>();
const listeners = new Map<string, Set<Handler>>();
let lastId = 0;

function isReply(data: unknown): data is Reply {
  return (
    typeof data === 'object' &&
    data !== null &&
    (data as Reply).korvella === 'reply' &&
    typeof (data as Reply).id === 'number'
  );
}

function answerOf(reply: Reply): Answer {
  if (typeof reply.text !== 'string') return reply as Answer;
  try {
    return JSON.parse(reply.text) as Answer;
  } catch {
    return { ok: false, error: 'Invalid reply from the host' };
  }
}

function settle(reply: Reply): void {
  const call = pending.get(reply.id);
  if (!call) return;
  pending.delete(reply.id);
  const { ok, value, error } = answerOf(reply);
  if (ok) call.resolve(value);
  else call.reject(typeof error === 'string' ? error : String(error));
}

function onMessage(event: MessageEvent): void {
  if (event.source !== window || !isReply(event.data)) return;
  settle(event.data);
}

// "<id> <reply text>", as the relay sends a reply text.
function onReplyEvent(event: Event): void {
  const detail: unknown = (event as CustomEvent).detail;
  if (typeof detail !== 'string') return;
  const space = detail.indexOf(' ');
  const id = Number(detail.slice(0, space));
  if (space < 1 || !Number.isInteger(id)) return;
  settle({ korvella: 'reply', id, text: detail.slice(space + 1) });
}

window.addEventListener('message', onMessage);
window.addEventListener('korvella-reply', onReplyEvent);

/** Calls a host command; resolves with its value or rejects with the host's text. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const id = ++lastId;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    let detail: string;
    try {
      detail = JSON.stringify({ korvella: 'invoke', id, cmd, args, reply: 'text' });
    } catch {
      pending.delete(id);
      reject('Invalid bridge message: the arguments are not JSON');
      return;
    }
    window.dispatchEvent(new CustomEvent('korvella-invoke', { detail }));
  });
}

/** Subscribes to a host event; returns the function that unsubscribes. */
export function listen(name: string, handler: Handler): () => void {
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  set.add(handler);
  return () => {
    set.delete(handler);
  };
}

window.__korvellaEvent = (name: string, payload: unknown): void => {
  // Copy first: a handler may unsubscribe while the event is being delivered.
  for (const handler of [...(listeners.get(name) ?? [])]) {
    try {
      handler(payload);
    } catch (e) {
      console.error(`Handler of host event "${name}" failed:`, e);
    }
  }
};
