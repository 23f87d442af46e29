#include "core/files/resource_names.hpp"

#include "core/util/error.hpp"
#include "core/util/js_text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace korvella {
namespace {

// C0, DEL and C1, and the two Unicode line breaks (U+2028, U+2029).
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// The marks, embeddings, overrides and isolates of the bidirectional algorithm.
bool isDirectionControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool isWindowsDeviceName(std::string_view name) {
  // Windows reserves these for devices, with or without an extension: files so named can be
  // neither created nor read there, and the data folder is meant to move between systems.
  std::string stem(name.substr(0, name.find('.')));
  std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
  for (const char* reserved : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == reserved) return true;
  }
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

std::string describeNameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "the name is a folder reference";
  for (char c : name) {
    if (c == '/' || c == '\\') return "the name holds a path separator";
    if (c == '\0') return "the name holds a NUL character";
  }
  return "";
}

// The refusal of a name's characters, or "" when none is refused.
std::string characterProblem(std::string_view name) {
  std::u32string points = decodeUtf8(name);
  if (std::any_of(points.begin(), points.end(), isControl)) {
    return "Name cannot contain line breaks, tabs or other control characters";
  }
  if (std::any_of(points.begin(), points.end(), isDirectionControl)) {
    return "Name cannot contain characters that change the text direction";
  }
  return "";
}

std::string tooLongRefusal(std::size_t limit) {
  // Counted in UTF-8 bytes, which is what the file system counts; said in characters, since
  // typed names are mostly plain letters, digits and "-".
  return "Name is too long (at most " + std::to_string(limit) +
         " characters; accented letters, symbols and other scripts count 2 to 4 each)";
}

}  // namespace

std::size_t maxNameBytes(std::string_view extension) {
  return extension.size() < MAX_FILE_NAME_BYTES ? MAX_FILE_NAME_BYTES - extension.size() : 0;
}

std::string displayName(std::string_view name) {
  std::string out;
  for (char32_t c : decodeUtf8(name)) {
    if (c == 0) {
      out += "\\0";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (isControl(c) || isDirectionControl(c)) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    } else {
      appendUtf8(out, c);
    }
  }
  return out;
}

bool isSafeResourceName(std::string_view name) { return describeNameProblem(name).empty(); }

void checkResourceName(std::string_view name) {
  std::string problem = describeNameProblem(name);
  if (!problem.empty()) throw Error("Invalid name \"" + displayName(name) + "\": " + problem);
}

void checkNameLength(std::string_view name, std::string_view extension) {
  if (name.size() > maxNameBytes(extension)) throw Error(tooLongRefusal(maxNameBytes(extension)));
}

void checkNewResourceName(std::string_view name, std::string_view extension) {
  // The characters first: the texts below quote the name, which must hold none of them.
  std::string problem = characterProblem(name);
  if (!problem.empty()) throw Error(problem);
  checkResourceName(name);
  if (isWindowsDeviceName(name)) {
    throw Error("Invalid name \"" + std::string(name) + "\": the name is reserved by Windows");
  }
  if (trimJs(name) != name) throw Error("Name cannot begin or end with a space");
  checkNameLength(name, extension);
}

}  // namespace korvella
