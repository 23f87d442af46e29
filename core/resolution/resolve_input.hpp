#pragma once
// What resolution reads and what it gives: the messages of a composition with its variables and
// id, and the messages as they are sent.

#include "core/storage/composition_queries.hpp"
#include "core/util/json.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvella {

struct VariableValue {
  std::string name;
  std::optional<std::string> value;  // nullopt and "" both count as no value
};

struct ResolveInput {
  // CompositionMessage rows; only "role" and "content" (a ContentPart list) are read.
  Json messages = Json::array();
  std::vector<VariableValue> variables;
  // The composition whose RAG selections, CSV selections and CSV output formats apply; "" when
  // there is none (a RAG or CSV placeholder then fails).
  std::string compositionId;
};

struct ResolvedMessage {
  std::string role;
  Json content = Json::array();  // ContentPart list: placeholders replaced, images sendable
};

Json toJson(const ResolvedMessage& message);  // {role, content}
Json toJson(const std::vector<ResolvedMessage>& messages);

struct ToolLinkChoice {
  std::string toolId;
  bool enabled = true;  // the link's enabled value is 1
};

// The composition the editor shows, as the page passes it with a send or an export: the row,
// its messages, its variables and its tool links, copied when the call came.
struct ActiveComposition {
  std::string id;
  std::string name;
  CompositionRowSettings settings;
  Json messages = Json::array();
  std::vector<VariableValue> variables;
  std::vector<ToolLinkChoice> toolLinks;
};

ResolveInput resolveInputOf(const ActiveComposition& composition);

}  // namespace korvella
