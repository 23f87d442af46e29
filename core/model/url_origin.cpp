/*
 * Uses libcurl's URL API to reduce a URL to its origin, and joins a base address with a path.
 * urlOrigin parses once, then part copies scheme, host and port out of that handle; the deleters
 * give the handle and the texts back to curl on every way out.
 */
#include "core/model/url_origin.hpp"

#include "core/model/curl_library.hpp"

#include <algorithm>
#include <memory>

namespace korvella {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curlLibrary().url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curlLibrary().free(text); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags) {
  char* raw = nullptr;
  if (curlLibrary().url_get(url, which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlTextDeleter> text(raw);
  return std::string(text.get());
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

}  // namespace

std::optional<std::string> urlOrigin(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curlLibrary().url());
  // With flags 0 curl refuses a text that has no scheme instead of guessing one.
  if (!parsed || curlLibrary().url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  auto scheme = part(parsed.get(), CURLUPART_SCHEME, 0);
  auto host = part(parsed.get(), CURLUPART_HOST, 0);
  // The flag makes curl give the scheme's port when the URL names none: an https URL without a
  // port yields "443", which is left out again below.
  auto port = part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  auto schemeText = lower(*scheme);
  if (schemeText != "http" && schemeText != "https") return std::nullopt;
  // Serialised as browsers do: the scheme's own port is left out.
  bool defaultPort = (schemeText == "https" && *port == "443") || (schemeText == "http" && *port == "80");
  return schemeText + "://" + lower(*host) + (defaultPort ? "" : ":" + *port);
}

std::string joinUrl(const std::string& base, const std::string& path) {
  // In an empty base, or one made only of slashes, nothing is found and the result is path alone.
  auto end = base.find_last_not_of('/');
  return (end == std::string::npos ? std::string() : base.substr(0, end + 1)) + path;
}

}  // namespace korvella
