/*
 * Turns the JSON arguments of a command into the typed inputs of resolution. The helpers check the
 * shape of each argument and throw through refuse at the first bad element, so a caller gets
 * either a complete value or an exception. The order matters for the composition row:
 * checkCompositionRow has to pass before settingsFrom, which reads the members without testing
 * their types.
 */
#include "core/resolution/composition_args.hpp"

#include "core/util/error.hpp"

#include <cmath>
#include <string>

namespace korvella {
namespace {

[[noreturn]] void refuse(const char* argument, const std::string& expected) {
  throw Error(std::string("Invalid argument \"") + argument + "\": expected " + expected);
}

bool isText(const Json& object, const char* member) {
  // contains goes first because operator[] on a const object needs the key to exist; callers have
  // already made sure that this is an object.
  return object.contains(member) && object[member].is_string();
}

// Missing and null count as the same here, matching optionalText, which turns both into nullopt.
bool isTextOrNull(const Json& object, const char* member) {
  return !object.contains(member) || object[member].is_null() || object[member].is_string();
}

bool isWholeNumber(const Json& value) {
  if (value.is_number_integer()) return true;
  // A float counts when it has no fraction: 4096.0 passes, 4096.5 does not. Infinity equals its
  // own floor, so it has to be ruled out separately. The bound is 2^53, below which a double holds
  // every whole number exactly, and it keeps the cast in settingsFrom within 64 bits.
  return value.is_number_float() && std::isfinite(value.get<double>()) &&
         std::floor(value.get<double>()) == value.get<double>() &&
         std::fabs(value.get<double>()) < 9.007199254740992e15;
}

// Expects text once the member is neither missing nor null, so isTextOrNull must have accepted it
// before; otherwise get throws the JSON library's error instead of one that names the argument.
std::optional<std::string> optionalText(const Json& object, const char* member) {
  if (!object.contains(member) || object[member].is_null()) return std::nullopt;
  return object[member].get<std::string>();
}

// Checks only the outer shape: the role may be any text and a content part any object. An empty
// list passes, and the messages are returned unchanged, with members that are not checked here
// still in them.
Json messagesFrom(const Json& messages) {
  const char* expected = "a list of messages, each with a role and a list of content parts";
  if (!messages.is_array()) refuse("messages", expected);
  for (const Json& message : messages) {
    if (!message.is_object() || !isText(message, "role") || !message.contains("content") ||
        !message["content"].is_array())
      refuse("messages", expected);
    for (const Json& part : message["content"]) {
      if (!part.is_object()) refuse("messages", expected);
    }
  }
  return messages;
}

std::vector<VariableValue> variablesFrom(const Json& variables) {
  const char* expected = "a list of variables, each with a name and a text value";
  if (!variables.is_array()) refuse("variables", expected);
  std::vector<VariableValue> list;
  for (const Json& variable : variables) {
    if (!variable.is_object() || !isText(variable, "name") || !isTextOrNull(variable, "value"))
      refuse("variables", expected);
    // A variable without a value stays in the list with nullopt, distinct from one whose value is
    // an empty text. Repeated names are all kept, in the order given.
    list.push_back({variable["name"].get<std::string>(), optionalText(variable, "value")});
  }
  return list;
}

std::vector<ToolLinkChoice> toolLinksFrom(const Json& links) {
  const char* expected = "a list of tool links, each with tool_id and enabled";
  if (!links.is_array()) refuse("toolLinks", expected);
  std::vector<ToolLinkChoice> list;
  for (const Json& link : links) {
    if (!link.is_object() || !isText(link, "tool_id") || !link.contains("enabled"))
      refuse("toolLinks", expected);
    const Json& enabled = link["enabled"];
    if (!enabled.is_number() && !enabled.is_boolean()) refuse("toolLinks", expected);
    // The flag may come as a boolean or as a number, and of the numbers only 1 means on: 1 and 1.0
    // enable the tool, 0 and 2 do not.
    bool on = enabled.is_boolean() ? enabled.get<bool>() : enabled.get<double>() == 1;
    list.push_back({link["tool_id"].get<std::string>(), on});
  }
  return list;
}

void checkCompositionRow(const Json& row) {
  const char* expected =
      "a composition row with id, name, model, temperature, max_tokens, top_p and response_format";
  if (!row.is_object() || !isText(row, "id") || !isText(row, "name") || !isText(row, "model") ||
      !row.contains("temperature") || !row["temperature"].is_number() || !row.contains("top_p") ||
      !row["top_p"].is_number() || !isTextOrNull(row, "response_format"))
    refuse("composition", expected);
  // Unlike temperature and top_p, max_tokens may be missing or null, which leaves maxTokens unset
  // in settingsFrom.
  if (row.contains("max_tokens") && !row["max_tokens"].is_null() && !isWholeNumber(row["max_tokens"]))
    refuse("composition", expected);
}

CompositionRowSettings settingsFrom(const Json& row) {
  CompositionRowSettings settings;
  settings.model = row["model"].get<std::string>();
  settings.temperature = row["temperature"].get<double>();
  if (row.contains("max_tokens") && !row["max_tokens"].is_null()) {
    const Json& maxTokens = row["max_tokens"];
    // A whole number may arrive as a float, so 4096.0 is cast to 4096; the check of the row has
    // already refused fractions.
    settings.maxTokens = maxTokens.is_number_integer() ? maxTokens.get<std::int64_t>()
                                                       : static_cast<std::int64_t>(maxTokens.get<double>());
  }
  settings.topP = row["top_p"].get<double>();
  settings.responseFormat = optionalText(row, "response_format");
  return settings;
}

}  // namespace

ResolveInput resolveInputFromArgs(const CommandArgs& args) {
  ResolveInput input;
  input.messages = messagesFrom(args.array("messages"));
  input.variables = variablesFrom(args.array("variables"));
  input.compositionId = args.optionalText("compositionId").value_or("");
  return input;
}

std::optional<ActiveComposition> activeCompositionFromArgs(const CommandArgs& args) {
  const Json& row = args.raw("composition");
  // Returns before the other arguments are read, so without a composition the messages, variables
  // and tool links are not checked either.
  if (row.is_null()) return std::nullopt;
  checkCompositionRow(row);
  ActiveComposition composition;
  composition.id = row["id"].get<std::string>();
  composition.name = row["name"].get<std::string>();
  composition.settings = settingsFrom(row);
  composition.messages = messagesFrom(args.array("messages"));
  composition.variables = variablesFrom(args.array("variables"));
  composition.toolLinks = toolLinksFrom(args.array("toolLinks"));
  return composition;
}

}  // namespace korvella
