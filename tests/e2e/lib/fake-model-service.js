// A fake model service for the end-to-end tests: an HTTP server on 127.0.0.1 (a free port) that
// answers chat requests from a script and records every request it receives. Start the
// application with env { KORVELLA_OPENROUTER_BASE_URL: service.baseUrl }.
//
//   const service = await startFakeModelService();
//   service.enqueue(toolCalls([{ id: "call_1", name: "get_weather", arguments: '{"city":"Paris"}' }]));
//   service.enqueue(answer("Sunny", { prompt: 29, completion: 33 }, { hold: true }));
//   ... send from the window ...
//   await service.waitForHolds(1); service.release();
//   service.chatRequests()[1].json().messages
//   await service.close();
//
// GET /api/v1/models answers the model list (`service.models`) and takes nothing from the script.
// Every other request takes the next scripted reply; with the script used up it gets
// 500 {"error": {"code": 500, "message": "No scripted answer"}}. A reply may be held until
// release() (hold: true), or be no reply at all: the connection is dropped once the whole
// request was read (drop: true). textReply sends a body that is not JSON.
import http from "node:http";

export const DEFAULT_MODELS = [
  {
    id: "openai/gpt-4o-mini",
    name: "OpenAI: GPT-4o-mini",
    context_length: 128000,
    pricing: { prompt: "0.00000015", completion: "0.0000006", request: "0", image: "0" },
  },
  {
    id: "anthropic/claude-3.5-haiku",
    name: "Anthropic: Claude 3.5 Haiku",
    context_length: 200000,
    pricing: { prompt: "0.0000008", completion: "0.000004", request: "0", image: "0" },
  },
];

let generation = 0;
const completion = (message, finishReason, usage) => ({
  id: `gen-e2e-${++generation}`,
  provider: "OpenAI",
  model: "openai/gpt-4o-mini",
  object: "chat.completion",
  created: 1764926476,
  choices: [{ index: 0, finish_reason: finishReason, native_finish_reason: finishReason, logprobs: null, message }],
  ...(usage
    ? {
        usage: {
          prompt_tokens: usage.prompt,
          completion_tokens: usage.completion,
          total_tokens: usage.prompt + usage.completion,
        },
      }
    : {}),
});

// A final answer; usage {prompt, completion} when given. options: {hold, drop, delayMs}.
export function answer(content, usage = null, options = {}) {
  return { status: 200, body: completion({ role: "assistant", content, refusal: null }, "stop", usage), ...options };
}

// An answer asking for tool calls [{id, name, arguments}]; content null unless given.
export function toolCalls(calls, { content = null, usage = null, ...options } = {}) {
  const tool_calls = calls.map((call, index) => ({
    id: call.id,
    index,
    type: "function",
    function: { name: call.name, arguments: call.arguments },
  }));
  return { status: 200, body: completion({ role: "assistant", content, tool_calls }, "tool_calls", usage), ...options };
}

// The service's error object with that status.
export function serviceError(status, message, options = {}) {
  return { status, body: { error: { code: status, message } }, ...options };
}

// A body of any text and type (an HTML page, nothing at all), sent as it stands.
export function textReply(status, text, contentType = "text/html; charset=utf-8", options = {}) {
  return { status, text, contentType, ...options };
}

// No answer: the connection is closed right after the whole request was read.
export function dropAfterRequest() {
  return { drop: true };
}

class RecordedRequest {
  constructor(method, path, headers, body) {
    this.method = method;
    this.path = path;
    this.headers = headers;
    this.body = body;
  }
  json() {
    return JSON.parse(this.body);
  }
}

class FakeModelService {
  #server;
  #script = [];
  #requests = [];
  #held = [];
  #holds = 0;
  #waiters = new Set();
  models = DEFAULT_MODELS;

  constructor(server) {
    this.#server = server;
    server.on("request", (request, response) => this.#handle(request, response));
  }

  get baseUrl() {
    return `http://127.0.0.1:${this.#server.address().port}`;
  }

  // Appends replies to the script.
  enqueue(...replies) {
    this.#script.push(...replies);
    return this;
  }

  // Drops the replies not taken yet.
  clearScript() {
    this.#script.length = 0;
  }

  requests() {
    return [...this.#requests];
  }

  chatRequests() {
    return this.#requests.filter((r) => r.method === "POST" && r.path === "/api/v1/chat/completions");
  }

  // Waits until at least `count` chat requests have arrived.
  waitForChatRequests(count, timeout = 10000) {
    return this.#until(() => this.chatRequests().length >= count, timeout, `${count} chat requests`);
  }

  // How many replies have reached their hold since the service started.
  get holds() {
    return this.#holds;
  }

  // Waits until `total` replies in all have reached their hold.
  waitForHolds(total, timeout = 10000) {
    return this.#until(() => this.#holds >= total, timeout, `${total} held replies`);
  }

  // Lets every reply held at this moment go on.
  release() {
    const held = this.#held.splice(0);
    for (const go of held) go();
  }

  // Stops the server; held replies are released first so nothing hangs.
  async close() {
    this.release();
    this.#server.closeAllConnections?.();
    await new Promise((resolve) => this.#server.close(resolve));
  }

  #until(test, timeout, what) {
    if (test()) return Promise.resolve();
    return new Promise((resolve, reject) => {
      const waiter = () => {
        if (!test()) return;
        clearTimeout(timer);
        this.#waiters.delete(waiter);
        resolve();
      };
      const timer = setTimeout(() => {
        this.#waiters.delete(waiter);
        reject(new Error(`fake model service: no ${what} within ${timeout} ms`));
      }, timeout);
      this.#waiters.add(waiter);
    });
  }

  #changed() {
    for (const waiter of [...this.#waiters]) waiter();
  }

  async #handle(request, response) {
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    const body = Buffer.concat(chunks).toString("utf8");
    const path = new URL(request.url, "http://127.0.0.1").pathname;
    this.#requests.push(new RecordedRequest(request.method, path, { ...request.headers }, body));
    this.#changed();

    if (request.method === "GET" && path === "/api/v1/models") {
      return send(response, 200, { data: this.models });
    }
    const reply = this.#script.shift() ?? serviceError(500, "No scripted answer");
    if (reply.hold) {
      this.#holds++;
      this.#changed();
      await new Promise((go) => this.#held.push(go));
    }
    if (reply.delayMs) await new Promise((go) => setTimeout(go, reply.delayMs));
    if (reply.drop) {
      request.socket.destroy();
      return;
    }
    if (reply.text !== undefined) sendText(response, reply.status, reply.text, reply.contentType);
    else send(response, reply.status, reply.body);
  }
}

function send(response, status, body) {
  sendText(response, status, JSON.stringify(body), "application/json");
}

function sendText(response, status, text, contentType) {
  if (response.destroyed) return;
  response.writeHead(status, { "Content-Type": contentType, "Content-Length": Buffer.byteLength(text) });
  response.end(text);
}

export async function startFakeModelService() {
  const server = http.createServer({ keepAlive: true });
  // Kept-alive connections stay open as a real service keeps them.
  server.keepAliveTimeout = 60000;
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  return new FakeModelService(server);
}
