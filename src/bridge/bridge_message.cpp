/*
 * Turns the relay's message text into a checked InvokeMessage and builds the texts that answer it.
 * The checks run from cheap to costly: size, nesting depth, JSON, then the type of each field, and
 * the first that fails throws Error. A reply is built from a Json value or wrapped around a value
 * that is already JSON text; either way sanitizeUtf8 comes last.
 */
#include "src/bridge/bridge_message.hpp"

#include "core/files/file_io.hpp"
#include "core/util/error.hpp"

namespace korvella {

namespace {

[[noreturn]] void refuse(const std::string& why) { throw Error("Invalid bridge message: " + why); }

// An absent key yields the shared static null, so callers treat absent and null alike. Otherwise
// the reference points into message, which must outlive it.
const Json& member(const Json& message, const char* name) {
  static const Json null;
  auto it = message.find(name);
  return it == message.end() ? null : *it;
}

}  // namespace

InvokeMessage parseInvokeMessage(std::string_view text) {
  if (text.size() > kMaxInvokeMessageBytes)
    refuse("larger than " + std::to_string(kMaxInvokeMessageBytes >> 20) + " MB");
  // Works on the raw text, so a message nested too deeply is never built as a tree.
  if (nestedDeeperThan(text)) refuse("the arguments are " + tooDeepText());
  Json message = tryParseJson(text);
  if (message.is_discarded() || !message.is_object()) refuse("not a JSON object");
  const Json& command = member(message, "cmd");
  if (!command.is_string()) refuse("\"cmd\" must be a text");
  const Json& args = member(message, "args");
  if (!args.is_null() && !args.is_object()) refuse("\"args\" must be an object of named arguments");
  const Json& origin = member(message, "origin");
  if (!origin.is_string()) refuse("\"origin\" must be a text");
  return {command.get<std::string>(), args.is_null() ? Json::object() : args, origin.get<std::string>()};
}

std::string replyText(bool ok, const Json& valueOrError) {
  Json reply =
      ok ? Json{{"ok", true}, {"value", valueOrError}} : Json{{"ok", false}, {"error", valueOrError}};
  // The page receives text only as valid UTF-8.
  return files::sanitizeUtf8(stringifyJs(reply));
}

namespace {
constexpr std::string_view kValueHead = R"({"ok":true,"value":)";
}  // namespace

std::string replyTextOfValueText(std::string_view valueText) {
  std::string reply;
  reply.reserve(kValueHead.size() + valueText.size() + 1);
  reply += kValueHead;
  reply += valueText;
  reply += '}';
  return files::sanitizeUtf8(std::move(reply));
}

std::string replyTextOfValueText(std::string&& valueText) {
  // The head takes 19 bytes and the closing brace one, so a 100-byte value needs a capacity of
  // 120. With less, the insert could reallocate, so the other overload builds a buffer sized once.
  if (valueText.capacity() < kValueHead.size() + valueText.size() + 1)
    return replyTextOfValueText(std::string_view(valueText));
  valueText.insert(0, kValueHead);
  valueText += '}';
  return files::sanitizeUtf8(std::move(valueText));
}

}  // namespace korvella
