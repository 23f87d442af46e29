#pragma once
// The content-security policy sent with every HTML document of the page: the configured
// directives in their order, with the page's script hashes added to script-src.

#include <span>
#include <string>

namespace korvella {

std::string buildContentPolicy(std::span<const std::string> scriptHashes);

}  // namespace korvella
