#include "src/bridge/user_scripts.hpp"

namespace korvella {

// The page posts {korvella: "invoke", id, cmd, args[, reply: "text"]} to its own origin. Only
// messages that the page's own window posted (trusted, source === window, from this origin) are
// relayed. The host always resolves with a reply text {ok, value | error}; a rejection is
// WebKit's own failure. The answer is {korvella: "reply", id, ok, value | error}, or with
// reply: "text" {korvella: "reply", id, text} holding the host's reply text unparsed (a failure of
// WebKit's own still comes as {ok: false, error}).
const char* const kRelayScript = R"js((() => {
  const handler = window.webkit.messageHandlers.korvella;
  const origin = window.location.origin;
  const reply = (id, answer) => window.postMessage(Object.assign({ korvella: "reply", id }, answer), origin);
  window.addEventListener("message", (event) => {
    if (!event.isTrusted || event.source !== window || event.origin !== origin) return;
    const data = event.data;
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
        reply(id, { text });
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
