/*
 * Walks the messages and their parts in order, finishing each part before the next begins. Texts
 * go through one TextResolver shared by the whole call, which carries the running size from part
 * to part; image URLs are turned here, and parts of other types pass unchanged. Too large a text
 * only sets a flag on the way, while other failures end the walk at once.
 */
#include "core/context/core_context.hpp"
#include "core/files/data_folder.hpp"
#include "core/files/image_file.hpp"
#include "core/resolution/resolution.hpp"
#include "core/resolution/text_resolver.hpp"
#include "core/util/error.hpp"

#include <cctype>
#include <optional>

namespace korvella {
namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string textOf(const Json& part, const char* member) {
  return part.contains(member) && part[member].is_string() ? part[member].get<std::string>() : "";
}

// A text part that is not built (the resolution is too large) becomes a bare text part: the
// resolution is refused at its end, once every later part has had its chance to fail first.
asio::awaitable<Json> resolvePart(CoreContext& core, TextResolver& resolver, const Json& part) {
  const std::string type = textOf(part, "type");
  if (type == "text") {
    const bool hasText = part.contains("text") && part["text"].is_string();
    // A missing or non-string text counts as "". The view points into part, which must stay alive
    // across the await below.
    std::string_view text = hasText ? std::string_view(part["text"].get_ref<const std::string&>()) : "";
    std::optional<std::string> resolved = co_await resolver.resolveMessageText(text);
    if (!resolved) co_return Json{{"type", "text"}};
    co_return Json{{"type", "text"}, {"text", std::move(*resolved)}};
  }
  if (type != "image_url") co_return part;
  const Json image =
      part.contains("image_url") && part["image_url"].is_object() ? part["image_url"] : Json::object();
  // Rebuilt from url and detail alone, so other members of the image are not carried over.
  Json resolvedImage = {{"url", resolveImagePartUrl(core, textOf(image, "url"))}};
  if (image.contains("detail")) resolvedImage["detail"] = image["detail"];
  co_return Json{{"type", "image_url"}, {"image_url", std::move(resolvedImage)}};
}

}  // namespace

std::string imageNotFoundMessage(std::string_view fileName) {
  return "Image not found: \"" + std::string(fileName) + "\". It may have been deleted.";
}

std::string invalidImageUrlMessage(std::string_view url) {
  return "Invalid image URL: \"" + std::string(url) +
         "\". Must be an http/https URL, a data URI, or a library image.";
}

std::string resolveImagePartUrl(CoreContext& core, const std::string& url) {
  if (isKorvellaImage(url)) {
    try {
      // Whatever this throws becomes the not-found text, naming the URL without its prefix.
      return resolveImageUrl(DataFolder(core.config.homeDir), url);
    } catch (const std::exception&) {
      throw Error(imageNotFoundMessage(std::string_view(url).substr(KORVELLA_IMAGE_PREFIX.size())));
    }
  }
  for (std::string_view scheme : {"http:", "https:", "data:"}) {
    if (startsWithIgnoringCase(url, scheme)) return url;
  }
  throw Error(invalidImageUrlMessage(url));
}

asio::awaitable<std::vector<ResolvedMessage>> resolveComposition(CoreContext& core,
                                                                 const ResolveInput& input) {
  TextResolver resolver(core, input.compositionId, input.variables);
  std::vector<ResolvedMessage> resolved;
  for (const Json& message : input.messages) {
    ResolvedMessage out{message["role"].get<std::string>(), Json::array()};
    for (const Json& part : message["content"])
      out.content.push_back(co_await resolvePart(core, resolver, part));
    resolved.push_back(std::move(out));
  }
  // Must come before the return, so that the bare text parts left by a refusal are never given
  // out.
  if (resolver.tooLarge()) throw Error(resolvedTextTooLargeMessage());
  co_return resolved;
}

}  // namespace korvella
