// The variables a send needs but has no value for. Only message text and block content are
// searched: a variable that stands only in a response format, a RAG chunk or a CSV cell is never
// reported (resolution replaces it by its value or by the empty text).
//
// Names are only ever added once, in order of first appearance, so work that can add no new
// name is skipped, without changing the list: a walk from a name that an earlier placeholder of
// the messages already walked from (the same walk again), a block's variables once they were
// added, and placeholders that name no block. So a text or block that repeats a placeholder
// thousands of times costs one walk, and each block's text is searched once per call.

#include "core/resolution/placeholders.hpp"
#include "core/resolution/resolution.hpp"
#include "core/storage/block_queries.hpp"
#include "core/storage/database.hpp"
#include "core/util/js_text.hpp"

#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace korvella {
namespace {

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

// The distinct trimmed names of one form in a text, in order of first appearance.
std::vector<std::string> distinctNames(std::string_view text, PlaceholderKind kind) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  forEachPlaceholder(text, kind, [&](const PlaceholderSpan& span) {
    std::string name = trimJs(span.groupIn(text));
    if (seen.insert(name).second) names.push_back(std::move(name));
  });
  return names;
}

class VariableWalk {
 public:
  explicit VariableWalk(Database& database) : database_(database) {}

  void add(const std::string& name) {
    if (listed_.insert(name).second) names.push_back(name);
  }

  // Step 2: the walk through the blocks that one placeholder of the messages starts.
  void walkFrom(const std::string& name) {
    if (!walked_.insert(name).second) return;
    std::set<std::string> visited;
    scan(name, visited, 0);
  }

  std::vector<std::string> names;

 private:
  struct Block {
    std::vector<std::string> variables;
    std::vector<std::string> children;  // the names of blocks its placeholders name
    bool variablesAdded = false;
  };

  void scan(const std::string& name, std::set<std::string>& visited, int level) {
    if (level > MAX_DEPTH || !visited.insert(name).second) return;
    Block* found = block(name);
    if (!found) return;
    if (!found->variablesAdded) {
      for (const auto& variable : found->variables) add(variable);
      found->variablesAdded = true;
    }
    for (const auto& child : found->children) scan(child, visited, level + 1);
  }

  bool isBlockName(const std::string& name) {
    if (!blockNames_) {
      blockNames_.emplace();
      forEachBlockIdAndName(database_, [&](const RowView& row) { blockNames_->emplace(row.text(1)); });
    }
    return blockNames_->count(name) != 0;
  }

  // The block of exactly that name, its text searched once; nullptr when there is none. A name
  // that no block carries is not visited at all: visiting it would end at once and marking it
  // visited changes nothing, for it would end at once again.
  Block* block(const std::string& name) {
    auto it = blocks_.find(name);
    if (it == blocks_.end()) {
      std::optional<Block> found;
      if (isBlockName(name)) {
        if (auto row = getBlockByName(database_, name)) {
          const std::string& content = (*row)["content"].get_ref<const std::string&>();
          found.emplace();
          found->variables = distinctNames(content, PlaceholderKind::Variable);
          for (auto& child : distinctNames(content, PlaceholderKind::Resource)) {
            if (isBlockName(child)) found->children.push_back(std::move(child));
          }
        }
      }
      it = blocks_.emplace(name, std::move(found)).first;
    }
    return it->second ? &*it->second : nullptr;
  }

  Database& database_;
  std::unordered_set<std::string> listed_;
  std::unordered_set<std::string> walked_;
  std::unordered_map<std::string, std::optional<Block>> blocks_;
  std::optional<std::unordered_set<std::string>> blockNames_;
};

}  // namespace

std::vector<std::string> validateVariables(Database& database, const ResolveInput& input) {
  const auto texts = messageTexts(input.messages);
  VariableWalk walk(database);
  for (const auto& text : texts) {
    for (const auto& name : distinctNames(text, PlaceholderKind::Variable)) walk.add(name);
  }
  for (const auto& text : texts) {
    for (const auto& name : distinctNames(text, PlaceholderKind::Resource)) walk.walkFrom(name);
  }
  // The first variable of a name is the one that counts.
  std::unordered_map<std::string, bool> hasValue;
  for (const auto& variable : input.variables)
    hasValue.try_emplace(variable.name, variable.value && !variable.value->empty());
  std::vector<std::string> missing;
  for (const auto& name : walk.names) {
    auto it = hasValue.find(name);
    if (it == hasValue.end() || !it->second) missing.push_back(name);
  }
  return missing;
}

}  // namespace korvella
