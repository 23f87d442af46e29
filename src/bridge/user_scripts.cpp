#include "src/bridge/user_scripts.hpp"

namespace korvella {

// The page posts {korvella: "invoke", id, cmd, args[, reply: "text"]} to its own origin. Only
// messages that the page's own window posted (trusted, source === window, from this origin) are
// relayed. The page's bridge dispatches the same call as the JSON text of a "korvella-invoke"
// event on its window instead: an event's listeners run at once, inside the caller's task, where
// a posted message waits for a task of its own, often behind the rendering of what the caller
// has just changed (a view switched, the spinner at start-up) while the host could already be
// working. The host always resolves with a reply text {ok, value | error}; a rejection is
// WebKit's own failure. The answer is the window message {korvella: "reply", id, ok, value |
// error}, or with reply: "text" {korvella: "reply", id, text} holding the host's reply text
// unparsed, a text of 64 Ki characters or more being the detail of a "korvella-reply" event on the
// window instead: the id, a space and the text (a failure of WebKit's own still comes as the
// message {korvella: "reply", id, ok: false, error}).
const char* const kRelayScript = R"js((() => {
  const handler = window.webkit.messageHandlers.korvella;
  const origin = window.location.origin;
  const reply = (id, answer) => window.postMessage(Object.assign({ korvella: "reply", id }, answer), origin);
  // A reply text for the page's own bridge. A window message copies it twice (into the message and
  // out of it): tens of milliseconds for the lists of a large library. So a large one goes as the
  // detail of a "korvella-reply" event instead, the call's id, a space, then the text: a string
  // crosses from this world to the page's as it is. Such an event is handled at once, within this
  // task; a small text keeps its message and the task of its own, where the copies cost nothing.
  const largeReply = 64 * 1024;
  const replyText = (id, text) => {
    if (text.length < largeReply) reply(id, { text });
    else window.dispatchEvent(new CustomEvent("korvella-reply", { detail: id + " " + text }));
  };
  // An empty text, answered at once and running nothing: WebKit builds the host's end of the
  // channel at the first message, tens of milliseconds on the host's GTK thread, so that happens
  // while the page's own script loads rather than on its first call.
  handler.postMessage("").catch(() => {});
  const relay = (data) => {
    if (data === null || typeof data !== "object" || data.korvella !== "invoke") return;
    const id = data.id;
    if (typeof id !== "number" || !Number.isFinite(id)) return;
    let message;
    try {
      message = JSON.stringify({ id, cmd: data.cmd, args: data.args, origin });
    } catch (error) {
      reply(id, { ok: false, error: "Invalid bridge message: the arguments are not JSON" });
      return;
    }
    // A caller that asks for the text gets the host's reply text as it came and parses it itself:
    // a large value then crosses to the page as one string instead of being parsed and cloned.
    const asText = data.reply === "text";
    const answered = (text) => {
      if (asText) {
        replyText(id, text);
        return;
      }
      const parsed = JSON.parse(text);
      reply(id, parsed.ok ? { ok: true, value: parsed.value } : { ok: false, error: String(parsed.error) });
    };
    // The host hands its reply text over as the message's error text, which crosses as a plain
    // string; an error text of WebKit's own (a reply never sent) is a failure.
    handler.postMessage(message).then(answered, (error) => {
      const text = String((error && error.message) || error || "Unknown error");
      if (text.startsWith('{"ok":')) answered(text);
      else reply(id, { ok: false, error: text });
    });
  };
  window.addEventListener("message", (event) => {
    if (!event.isTrusted || event.source !== window || event.origin !== origin) return;
    relay(event.data);
  });
  window.addEventListener("korvella-invoke", (event) => {
    if (event.target !== window || typeof event.detail !== "string") return;
    let data;
    try {
      data = JSON.parse(event.detail);
    } catch {
      return;
    }
    relay(data);
  });
})();
)js";

// Listens in the bubbling phase on the window, so the page's own handlers run first. Its calls
// use negative ids, which the page's bridge never issues, and need no answer.
const char* const kLinkClickScript = R"js((() => {
  let nextId = -1;
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const isLink = (node) => node instanceof Node && node.nodeName.toUpperCase() === "A";
    const link = event.composedPath().find(isLink);
    if (!link || !link.href) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    event.preventDefault();
    const args = { url: url.href };
    const message = { korvella: "invoke", id: nextId--, cmd: "plugin:opener|open_url", args };
    window.postMessage(message, window.location.origin);
  });
})();
)js";

}  // namespace korvella
