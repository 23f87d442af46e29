/*
 * Converts messages to the text of a composition file and back. Both directions work at two
 * levels: role lines split the body into messages, and within a message image lines and delimiter
 * lines split the content into parts. Parsing scans line by line and cuts the text between two
 * markers out of the body, so a marker counts only when it fills its whole line. Text is trimmed
 * on reading, which absorbs the blank lines that writing puts around the pieces.
 */
#include "core/files/composition_body.hpp"

#include "core/util/js_text.hpp"

#include <optional>

namespace korvella {
namespace {

constexpr std::string_view kImagePrefix = "<!-- image url=\"";
constexpr std::string_view kCommentEnd = " -->";
constexpr std::string_view kDetailPrefix = "detail=\"";
constexpr std::string_view kRoles[] = {"system", "user", "assistant"};

// text is a view into the body, so a Line is valid only as long as the body is.
struct Line {
  std::string_view text;    // without its line end and a "\r" before it
  std::size_t start, next;  // where the line begins and where the next one begins
};

Line lineAt(std::string_view body, std::size_t start) {
  std::size_t end = body.find('\n', start);
  // For "ab\r\ncd" from 0, the line end is at 3: text becomes "ab" and next is 4. A last line
  // without a line end gives the body's size, which ends the callers' loops.
  std::size_t next = end == std::string_view::npos ? body.size() : end + 1;
  std::string_view text = body.substr(start, (end == std::string_view::npos ? body.size() : end) - start);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return {text, start, next};
}

std::optional<std::string> roleOf(std::string_view line) {
  for (std::string_view role : kRoles) {
    // The match is exact: a line with another role or different spacing stays part of the content.
    if (line == "<!-- role: " + std::string(role) + " -->") return std::string(role);
  }
  return std::nullopt;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// After the URL's closing quote: " -->", or white space, detail="D" (D not empty) and " -->".
std::optional<std::optional<std::string>> parseDetail(std::string_view rest) {
  // The outer optional tells whether the line is valid, the inner one whether it has a detail.
  if (rest == kCommentEnd) return std::optional<std::string>();
  // Decoded because JavaScript's white space includes characters of more than one byte.
  std::u32string points = decodeUtf8(rest);
  std::size_t i = 0;
  while (i < points.size() && isJsWhitespace(points[i])) ++i;
  std::string after = encodeUtf8(std::u32string_view(points).substr(i));
  if (i == 0 || !startsWith(after, kDetailPrefix)) return std::nullopt;
  // For detail="low" the prefix takes 8 characters and the closing quote is at 11, so the value is
  // the 3 characters from 8. A quote at 8 would mean an empty value, which is refused.
  std::size_t quote = after.find('"', kDetailPrefix.size());
  if (quote == std::string::npos || quote == kDetailPrefix.size()) return std::nullopt;
  if (std::string_view(after).substr(quote + 1) != kCommentEnd) return std::nullopt;
  return std::optional<std::string>(after.substr(kDetailPrefix.size(), quote - kDetailPrefix.size()));
}

// The image part of an image line, or nothing when the line is not one.
std::optional<Json> imagePartOf(std::string_view line) {
  if (!startsWith(line, kImagePrefix)) return std::nullopt;
  std::size_t quote = line.find('"', kImagePrefix.size());
  if (quote == std::string_view::npos) return std::nullopt;
  auto detail = parseDetail(line.substr(quote + 1));
  if (!detail) return std::nullopt;
  Json image = {{"url", std::string(line.substr(kImagePrefix.size(), quote - kImagePrefix.size()))}};
  if (*detail) image["detail"] = **detail;
  return Json{{"type", "image_url"}, {"image_url", image}};
}

Json textPart(std::string text) { return Json{{"type", "text"}, {"text", std::move(text)}}; }

void addTrimmedText(Json& parts, std::string_view text) {
  std::string trimmed = trimJs(text);
  if (!trimmed.empty()) parts.push_back(textPart(std::move(trimmed)));
}

std::string textOf(const Json& part) {
  auto it = part.find("text");
  return it != part.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string imageLine(const Json& part) {
  // The choice between an existing object and a new one yields a temporary; the reference keeps it
  // alive, so the iterators below stay valid until the return.
  const Json& image =
      part.contains("image_url") && part["image_url"].is_object() ? part["image_url"] : Json::object();
  auto url = image.find("url");
  auto detail = image.find("detail");
  std::string line = std::string(kImagePrefix) +
                     (url != image.end() && url->is_string() ? url->get<std::string>() : "") + "\"";
  // An empty detail is left out, since parseDetail would refuse the line and the image would be
  // read back as text.
  if (detail != image.end() && detail->is_string() && !detail->get_ref<const std::string&>().empty()) {
    line += " detail=\"" + detail->get<std::string>() + "\"";
  }
  return line + std::string(kCommentEnd);
}

bool isPartOfType(const Json& part, const char* type) {
  return part.is_object() && part.contains("type") && part["type"] == type;
}

}  // namespace

std::string serializeContentParts(const Json& parts) {
  if (!parts.is_array() || parts.empty()) return "";
  if (parts.size() == 1 && isPartOfType(parts[0], "text")) return textOf(parts[0]);
  std::string out;
  // A flag and not out.empty(): an empty first text must still be followed by the separator.
  bool previousIsText = false, first = true;
  auto addPiece = [&](const std::string& piece) {
    if (!first) out += "\n\n";
    out += piece;
    first = false;
  };
  for (const Json& part : parts) {
    bool isText = isPartOfType(part, "text");
    // Parts of other types have no form in the file.
    if (!isText && !isPartOfType(part, "image_url")) continue;
    // Two texts in a row would be read back as one, so A and B become A, the delimiter and B, with
    // blank lines between. Beside an image no delimiter is needed, as the image line itself splits
    // the text.
    if (isText && previousIsText) addPiece(std::string(PART_DELIMITER));
    addPiece(isText ? textOf(part) : imageLine(part));
    // Skipped parts do not get here, so two texts with only such a part between them still get a
    // delimiter.
    previousIsText = isText;
  }
  return out;
}

Json parseContentParts(std::string_view body) {
  Json parts = Json::array();
  std::size_t textStart = 0;
  bool foundMarker = false;
  for (std::size_t position = 0; position < body.size();) {
    Line line = lineAt(body, position);
    position = line.next;
    auto image = imagePartOf(line.text);
    if (!image && line.text != PART_DELIMITER) continue;
    foundMarker = true;
    // With "A", a blank line and a delimiter line, the marker starts at 3 and the text from 0 to 3
    // trims to "A". Text that is only white space adds no part.
    addTrimmedText(parts, body.substr(textStart, line.start - textStart));
    if (image) parts.push_back(std::move(*image));
    textStart = line.next;
  }
  if (!foundMarker) {
    // Without a marker there is exactly one text part, even for an empty body; addTrimmedText
    // would leave the array empty.
    parts.push_back(textPart(trimJs(body)));
  } else {
    addTrimmedText(parts, body.substr(textStart));
  }
  return parts;
}

namespace composition {

std::string serializeMessages(const std::vector<ParsedMessage>& messages) {
  std::string out = "\n";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // Puts the next role line at the start of a line; joined to the content before it, roleOf
    // would not recognise it.
    if (i > 0) out += "\n";
    out += "<!-- role: " + messages[i].role + " -->\n\n" + serializeContentParts(messages[i].content);
  }
  return out + "\n";
}

std::vector<ParsedMessage> parseMessages(std::string_view body) {
  std::vector<ParsedMessage> messages;
  std::size_t rawStart = 0;
  auto finish = [&](std::size_t end) {
    // Fills the newest message with the text since its role line. Before the first role line there
    // is no message, so text there is dropped.
    if (!messages.empty()) messages.back().content = parseContentParts(body.substr(rawStart, end - rawStart));
  };
  for (std::size_t position = 0; position < body.size();) {
    Line line = lineAt(body, position);
    position = line.next;
    auto role = roleOf(line.text);
    if (!role) continue;
    // Must come before the push: finish writes to the last message, which is still the one this
    // role line ends.
    finish(line.start);
    messages.push_back({*role, Json::array()});
    rawStart = line.next;
  }
  // No role line follows the last message, so the end of the body closes it.
  finish(body.size());
  return messages;
}

}  // namespace composition
}  // namespace korvella
