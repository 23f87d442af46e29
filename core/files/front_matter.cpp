/*
 * Splits a text into a header object and a body, and joins the two again. The reader cuts out the
 * header lines, then picks a parser by the word after the opening delimiter; the writer puts
 * delimiters around dumped YAML, so a header read as JSON is written back as YAML. Both directions
 * use the same test for what opens a header, which keeps a body that looks like one from being
 * read as a header later.
 */
#include "core/files/front_matter.hpp"

#include "core/files/simple_header.hpp"
#include "core/files/yaml_reader.hpp"
#include "core/files/yaml_writer.hpp"
#include "core/util/error.hpp"
#include "core/util/time_text.hpp"

#include <cmath>

namespace korvella {
namespace {

constexpr std::string_view kDelimiter = "---";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string_view trimAsciiSpace(std::string_view text) {
  const char* space = " \t\r\n\v\f";
  std::size_t begin = text.find_first_not_of(space);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

// Whether the header holds nothing but white space and "#" comment lines.
bool isBlankHeader(std::string_view header) {
  std::size_t position = 0;
  while (position <= header.size()) {
    std::size_t end = header.find('\n', position);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = trimAsciiSpace(header.substr(position, end - position));
    if (!line.empty() && line[0] != '#') return false;
    // On the last line end is header.size(), so position becomes size() + 1 and the loop stops; an
    // empty header still gets one pass.
    position = end + 1;
  }
  return true;
}

Json parseHeader(std::string_view language, std::string_view header) {
  // Tested before the language, so a blank header gives no keys even under an unknown language
  // name, and the JSON parser is not handed blank text.
  if (isBlankHeader(header)) return Json::object();
  Json value;
  if (language.empty() || language == "yaml" || language == "yml") {
    // The headers the system writes itself are read without the general reader.
    std::optional<Json> simple = readSimpleHeader(header);
    value = simple ? std::move(*simple) : parseYaml(header, 2);
  } else if (language == "json") {
    value = parseJson(header);
  } else {
    throw Error("Unknown front-matter language \"" + std::string(language) +
                "\": the header must be YAML or JSON");
  }
  return value.is_object() ? value : Json::object();
}

}  // namespace

FrontMatter parseFrontMatter(std::string_view text) {
  FrontMatter result;
  if (!startsWith(text, kDelimiter) || startsWith(text, "----")) {
    result.body = std::string(text);
    return result;
  }
  std::size_t firstLineEnd = text.find('\n');
  if (firstLineEnd == std::string_view::npos) firstLineEnd = text.size();
  std::string_view language =
      trimAsciiSpace(text.substr(kDelimiter.size(), firstLineEnd - kDelimiter.size()));
  // For the text "---" alone firstLineEnd is 3 and the sum 4, past the end, where substr would
  // throw; the clamp keeps it at 3.
  std::size_t headerStart = std::min(firstLineEnd + 1, text.size());
  // The closing line: the first line after the opening one that begins with "---".
  std::size_t closing = headerStart;
  // Only line starts are tested, so dashes further along a header line do not close it.
  while (closing < text.size() && !startsWith(text.substr(closing), kDelimiter)) {
    std::size_t next = text.find('\n', closing);
    closing = next == std::string_view::npos ? text.size() : next + 1;
  }
  result.header = parseHeader(language, text.substr(headerStart, closing - headerStart));
  // Without a closing line, closing is text.size(), nothing is found and the body stays empty. For
  // "---\na: 1\n---\nHi" closing is 9, closingEnd 12 and the body "Hi".
  std::size_t closingEnd = text.find('\n', closing);
  if (closingEnd != std::string_view::npos) result.body = std::string(text.substr(closingEnd + 1));
  return result;
}

std::string stringifyFrontMatter(std::string_view body, const Json& header) {
  std::string out;
  if (!header.empty()) {
    std::string yaml = dumpYaml(header);
    // Only the writer's own final line end goes: trimming more would cut the trailing spaces or
    // line breaks of a block text that ends the header.
    yaml.pop_back();
    out = "---\n" + yaml + "\n---\n";
  } else if (startsWith(body, kDelimiter) && !startsWith(body, "----")) {
    // The body "---\nx" is written as "---\n---\n---\nx\n": the reader closes the header at the
    // second line, and the third begins the body.
    out = "---\n---\n";
  }
  out += body;
  if (body.empty() || body.back() != '\n') out += '\n';
  return out;
}

std::string headerTimeText(const Json& header, const char* key) {
  auto it = header.find(key);
  if (it == header.end()) return currentTimeText();
  if (it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
  // Zero, NaN and the infinities are no usable time and fall through to the current one.
  if (it->is_number() && std::isfinite(it->get<double>()) && it->get<double>() != 0) return stringifyJs(*it);
  if (it->is_boolean() && it->get<bool>()) return "true";
  return currentTimeText();
}

}  // namespace korvella
