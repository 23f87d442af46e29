#pragma once
// Composition files "compositions/<name>.md": the settings in the front-matter header, the
// messages in the body. Called by the composition services, the scan, the reconciliation and
// the watcher on the core loop; synchronous.
//
// Body syntax, line by line (a line ends at "\n"; a "\r" before it is ignored):
//   "<!-- role: system -->" (or user, assistant)    starts a message
//   "<!-- part -->"                                  separates two text parts
//   "<!-- image url=\"URL\" detail=\"D\" -->"         an image part; " detail=..." optional
//   anything else                                    text
// Text before the first role line is dropped. Whatever does not match is text, so the body
// never fails to read.

#include "core/files/data_folder.hpp"
#include "core/util/json.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvella {

inline constexpr std::string_view PART_DELIMITER = "<!-- part -->";

// The header as the writer takes it and the reader gives it. The reader takes each value as
// the YAML reader gives it, without a type check ("model: 123" gives the number 123), so the
// values are Json.
struct CompositionSettings {
  Json model = "";                  // written unless empty; read as "" when missing, empty or false
  Json temperature = 1;             // written unless 1; read as 1 when missing or null
  Json top_p = 1;                   // as temperature
  Json max_tokens = nullptr;        // written unless null
  Json response_format = nullptr;   // the response format's name; written unless null
  Json tools = Json::object();      // tool name -> enabled flag; written when it has keys
  Json variables = Json::object();  // variable name -> value; written when it has keys
  std::string created;              // always written; read as now when missing or empty
  std::string updated;
};

struct ParsedMessage {
  std::string role;              // "system", "user" or "assistant"
  Json content = Json::array();  // list of ContentPart: {type "text", text} or
                                 // {type "image_url", image_url {url, detail?}}
};

struct ParsedComposition {
  CompositionSettings settings;
  std::vector<ParsedMessage> messages;  // in file order
};

struct CompositionFile {
  std::string name;  // the file name less ".md"
  ParsedComposition parsed;
};

// The parts text of one message: "" for no parts; a lone text part's text unchanged; else the
// parts joined by empty lines, a text part that follows a text part preceded by PART_DELIMITER.
std::string serializeContentParts(const Json& parts);

// The whole file: header and body ("\n", then per message its role line, an empty line and its
// parts text, joined by "\n", then a final "\n").
std::string serializeCompositionFile(const CompositionSettings& settings,
                                     const std::vector<ParsedMessage>& messages);

// Throws Error only where the front matter fails (invalid YAML or JSON, unknown header language).
ParsedComposition parseCompositionFile(std::string_view text);

// The content parts of one message's raw body; text parts are trimmed and empty ones dropped,
// except that a body with no delimiter and no image line gives one text part even when empty.
Json parseContentParts(std::string_view body);

CompositionFile readCompositionFile(const std::filesystem::path& path);

// Writes the file (overwriting) and returns its path; the name is checked first.
std::filesystem::path writeCompositionFile(const DataFolder& folder, std::string_view name,
                                           const CompositionSettings& settings,
                                           const std::vector<ParsedMessage>& messages);

// Removes the file when it exists; returns its path in any case.
std::filesystem::path deleteCompositionFile(const DataFolder& folder, std::string_view name);

}  // namespace korvella
