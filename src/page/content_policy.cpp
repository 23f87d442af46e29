/*
 * Joins the configured directives with "; " and appends the hashes, space-separated, only to the
 * one named kScriptSrcDirective; without such a directive they appear nowhere.
 */
#include "src/page/content_policy.hpp"

#include "config/app_config.hpp"

#include <cstring>

namespace korvella {

std::string buildContentPolicy(std::span<const std::string> scriptHashes) {
  std::string policy;
  for (const auto& directive : config::kContentPolicy) {
    if (!policy.empty()) policy += "; ";
    policy += std::string(directive.name) + " " + directive.sources;
    if (std::strcmp(directive.name, config::kScriptSrcDirective) != 0) continue;
    for (const auto& hash : scriptHashes) policy += " " + hash;
  }
  return policy;
}

}  // namespace korvella
