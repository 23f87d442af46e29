// The variables a send needs but has no value for. Only message text and block content are
// searched: a variable that stands only in a response format, a RAG chunk or a CSV cell is never
// reported (resolution replaces it by its value or by the empty text).

#include "core/resolution/placeholders.hpp"
#include "core/resolution/resolution.hpp"
#include "core/storage/block_queries.hpp"

#include <algorithm>

namespace korvella {
namespace {

void addOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

std::vector<std::string> messageTexts(const Json& messages) {
  std::vector<std::string> texts;
  for (const Json& message : messages) {
    for (const Json& part : message["content"]) {
      if (part.value("type", Json()) == "text" && part.contains("text") && part["text"].is_string())
        texts.push_back(part["text"].get<std::string>());
    }
  }
  return texts;
}

bool hasValue(const std::vector<VariableValue>& variables, const std::string& name) {
  auto it = std::find_if(variables.begin(), variables.end(), [&](const auto& v) { return v.name == name; });
  return it != variables.end() && it->value && !it->value->empty();
}

}  // namespace

void scanBlockForVariables(Database& database, const std::string& name, std::vector<std::string>& names,
                           std::set<std::string>& visited, int level) {
  if (level > MAX_DEPTH || !visited.insert(name).second) return;
  auto block = getBlockByName(database, name);
  if (!block) return;
  const std::string content = (*block)["content"].get<std::string>();
  for (const auto& match : findVariablePlaceholders(content)) addOnce(names, match.name);
  for (const auto& match : findResourcePlaceholders(content))
    scanBlockForVariables(database, match.name, names, visited, level + 1);
}

std::vector<std::string> validateVariables(Database& database, const ResolveInput& input) {
  const auto texts = messageTexts(input.messages);
  std::vector<std::string> names;
  for (const auto& text : texts) {
    for (const auto& match : findVariablePlaceholders(text)) addOnce(names, match.name);
  }
  for (const auto& text : texts) {
    for (const auto& match : findResourcePlaceholders(text)) {
      std::set<std::string> visited;
      scanBlockForVariables(database, match.name, names, visited, 0);
    }
  }
  std::vector<std::string> missing;
  for (const auto& name : names) {
    if (!hasValue(input.variables, name)) missing.push_back(name);
  }
  return missing;
}

}  // namespace korvella
