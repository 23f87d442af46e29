#pragma once
// The messages between the bridge's relay script and the host. The relay forwards the page's
// `{korvella: "invoke", id, cmd, args}` as the JSON text `{id, cmd, args, origin}` (origin being
// the relay's own location.origin) and resolves with the host's reply text: `{"ok": true,
// "value": ...}` or `{"ok": false, "error": "<plain text>"}`, which it hands back to the page as
// `{korvella: "reply", id, ok, value | error}`.

#include "core/util/json.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace korvella {

struct InvokeMessage {
  std::string command;
  Json args;  // an object; an absent or null args is an empty object
  std::string origin;
};

// The largest message the host takes (64 MiB): room for the largest library image in Base64
// and for the largest text file (files::MAX_TEXT_FILE_BYTES), refused before it is parsed.
inline constexpr std::size_t kMaxInvokeMessageBytes = 64u << 20;

// Throws Error with the refusal text when text is not a well-formed invoke message.
InvokeMessage parseInvokeMessage(std::string_view text);

std::string replyText(bool ok, const Json& valueOrError);
// replyText(true, value) for the value's JSON text as stringifyJs writes it.
std::string replyTextOfValueText(std::string_view valueText);
// The same text, written in the value text's own buffer where it has room: a list of megabytes is
// then not copied again.
std::string replyTextOfValueText(std::string&& valueText);

}  // namespace korvella
