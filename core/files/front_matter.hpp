#pragma once
// The front-matter form of block, RAG document and composition files: a "---" line, a YAML
// header, a "---" line, then the body.
//
// Writing: "---\n", the header's YAML, "\n---\n", the body unchanged, and a "\n" when the body
// does not already end with one. A body that begins with "---" stays body, since the reader
// takes the header only up to the first closing line.
//
// Reading: text that does not begin with "---", or begins with "----", is all body. Otherwise
// the rest of the first line names the header's language (none, "yaml" or "yml" for YAML,
// "json" for JSON; any other fails), the header runs up to the next line that begins with
// "---", and the body is everything after that line and its line end ("\n" or "\r\n"). Without
// a closing line the rest is header and the body is empty.

#include "core/util/json.hpp"

#include <string>
#include <string_view>

namespace korvella {

struct FrontMatter {
  Json header = Json::object();  // always an object; no keys when the file has none
  std::string body;
};

// Throws Error on invalid YAML or JSON and on an unknown header language. A header that is
// empty, holds only "#" comment lines or is not a mapping gives no keys.
FrontMatter parseFrontMatter(std::string_view text);

// header must be a Json object. A header without keys is not written, unless the body would
// then read as having one (it begins with "---"): then an empty header is written before it.
std::string stringifyFrontMatter(std::string_view body, const Json& header);

// A time value of a header: a text that is not empty as it is, a number or true in its text
// form, and anything else (missing, empty, null, false, a mapping) the current time.
std::string headerTimeText(const Json& header, const char* key);

}  // namespace korvella
