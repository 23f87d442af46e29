#pragma once
// The origin of an http or https URL (scheme, host and port, as browsers compare them), which
// decides whether the HTTP client may send a request at all.

#include <optional>
#include <string>

namespace korvella {

// "scheme://host[:port]" in lower case, the port only when it is not the scheme's own (as browsers
// serialise an origin); nullopt when the text is not an absolute http or https URL.
std::optional<std::string> urlOrigin(const std::string& url);

// base without its trailing slashes, followed by path (which starts with "/").
std::string joinUrl(const std::string& base, const std::string& path);

}  // namespace korvella
