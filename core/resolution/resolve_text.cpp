#include "core/context/core_context.hpp"
#include "core/resolution/find_resource.hpp"
#include "core/resolution/placeholders.hpp"
#include "core/resolution/resolution.hpp"
#include "core/storage/database.hpp"
#include "core/util/error.hpp"
#include "core/util/js_text.hpp"

#include <algorithm>
#include <utility>

namespace korvella {
namespace {

std::string quotedPlaceholder(std::string_view name) { return "\"{{" + std::string(name) + "}}\""; }

// The checks a resource placeholder passes before anything is read, in this order.
ResourceRef checkedResource(Database& database, const std::string& name, int level,
                            const std::vector<std::string>& path) {
  if (level > MAX_DEPTH) throw Error(nestingLimitMessage(name));
  if (std::find(path.begin(), path.end(), name) != path.end()) throw Error(circularReferenceMessage(name));
  auto found = findResource(database, name);
  if (!found) throw Error(unresolvedResourceMessage(name));
  return std::move(*found);
}

asio::awaitable<std::string> resolveFound(const ResolveScope& scope, ResourceRef ref, std::string name,
                                          int level, std::vector<std::string> path) {
  if (ref.type == "block") {
    std::string content = ref.resource["content"].get<std::string>();
    path.push_back(std::move(name));
    co_return co_await resolveText(scope, std::move(content), level + 1, std::move(path));
  }
  if (ref.type == "response-format") co_return ref.resource["content"].get<std::string>();
  if (ref.type == "rag") co_return co_await resolveRagSpace(scope.core, ref.resource, scope.compositionId);
  co_return resolveCsvTable(scope.core.db(), ref.resource, scope.compositionId);
}

std::string replaceVariables(const std::string& text, const std::vector<VariableValue>& variables) {
  auto matches = findVariablePlaceholders(text);
  std::vector<std::string> values;
  for (const auto& match : matches) values.push_back(resolveVariable(match.name, variables));
  return replaceMatches(text, matches, values);
}

}  // namespace

std::string nestingLimitMessage(std::string_view name) {
  return "Nesting limit exceeded (" + std::to_string(MAX_DEPTH) + " levels) for resource " +
         quotedPlaceholder(name);
}

std::string circularReferenceMessage(std::string_view name) {
  return "Circular reference detected: " + quotedPlaceholder(name);
}

std::string unresolvedResourceMessage(std::string_view name) {
  return "Unresolved resource: " + quotedPlaceholder(name) +
         ". No block, response format, RAG space, or CSV with that name.";
}

asio::awaitable<std::string> resolveText(const ResolveScope& scope, std::string text, int level,
                                         std::vector<std::string> path) {
  auto matches = findResourcePlaceholders(text);
  std::vector<ResourceRef> refs;
  for (const auto& match : matches) refs.push_back(checkedResource(scope.core.db(), match.name, level, path));
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    std::string name = matches[i].name;
    std::vector<std::string> branch = path;
    pieces.push_back(
        co_await resolveFound(scope, std::move(refs[i]), std::move(name), level, std::move(branch)));
  }
  co_return replaceVariables(replaceMatches(text, matches, pieces), scope.variables);
}

asio::awaitable<std::string> resolveResource(const ResolveScope& scope, std::string name, int level,
                                             std::vector<std::string> path) {
  name = trimJs(name);
  ResourceRef ref = checkedResource(scope.core.db(), name, level, path);
  co_return co_await resolveFound(scope, std::move(ref), std::move(name), level, std::move(path));
}

std::string resolveVariable(std::string_view name, const std::vector<VariableValue>& variables) {
  const std::string trimmed = trimJs(name);
  for (const auto& variable : variables) {
    if (variable.name == trimmed) return variable.value.value_or("");
  }
  return "";
}

}  // namespace korvella
