#pragma once
// The messages between the bridge's relay script and the host. The relay forwards the page's
// `{korvella: "invoke", id, cmd, args}` as the JSON text `{id, cmd, args, origin}` (origin being
// the relay's own location.origin) and resolves with the host's reply text: `{"ok": true,
// "value": ...}` or `{"ok": false, "error": "<plain text>"}`, which it hands back to the page as
// `{korvella: "reply", id, ok, value | error}`.

#include "core/util/json.hpp"

#include <string>
#include <string_view>

namespace korvella {

struct InvokeMessage {
  std::string command;
  Json args;  // an object; an absent or null args is an empty object
  std::string origin;
};

// Throws Error with the refusal text when text is not a well-formed invoke message.
InvokeMessage parseInvokeMessage(std::string_view text);

std::string replyText(bool ok, const Json& valueOrError);

}  // namespace korvella
