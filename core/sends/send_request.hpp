#pragma once
// What a send builds for the model service besides the messages, and the texts of its refusals.

#include "core/resolution/resolve_input.hpp"
#include "core/util/json.hpp"

#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace korvella {

class CoreContext;
class Database;

// "Set values for: [[city]], [[date]]"
std::string missingVariablesRefusal(const std::vector<std::string>& names);
inline constexpr const char* kSelectModelFirst = "Select a model first";
// Invalid JSON in response format "<name>"
std::string invalidResponseFormatRefusal(const std::string& name);

// One {type "function", function {name, description, parameters}} per enabled link whose tool
// is in the database, in link order. Throws the JSON parser's error for a tool whose stored
// parameters are not JSON.
Json buildToolDefinitions(Database& database, const std::vector<ToolLinkChoice>& links);

// The response format to send for the format a composition names.
struct ResponseFormatChoice {
  std::optional<Json> format;          // {type "json_schema", json_schema {name, strict true, schema}}
  std::optional<std::string> refusal;  // the format's content is not JSON
};
// No name, or no format of that name: neither member is set (the send goes without one).
ResponseFormatChoice buildResponseFormat(Database& database, const std::optional<std::string>& name);

// A send's checks in their order and what its requests carry.
struct SendPlan {
  std::optional<std::string> refusal;  // when set, the send may not go and nothing else is
  Json conversation = Json::array();   // the resolved messages
  Json tools = Json::array();          // tool definitions; empty: none go
  std::optional<Json> responseFormat;
};
// Refuses for missing variables, a missing model, a resolution failure, a response format that
// is not JSON, in this order. Throws for a tool whose parameters are not JSON.
asio::awaitable<SendPlan> planSend(CoreContext& core, const ActiveComposition& composition);

}  // namespace korvella
