#pragma once
// Which names may become file and folder names in the data folder. Two rules:
//
// - Every path the core builds from a name passes checkResourceName, and its file name the length
//   check, so whatever the scan reads in can also be written and removed.
// - A name for a new resource must also pass checkNewResourceName, which keeps out what would make
//   a poor file name or could not move to another system: control characters (a line break or a
//   tab in a file name), the characters that turn the direction of text (a name that shows as
//   something else than it is), blanks at either end (Windows drops trailing ones), the device
//   names Windows reserves, and names too long for one file name.
//
// Files that already hold such names are read, changed and deleted like any other. The page runs
// the same checks on typed names (ui/src/lib/names.ts); both are tested against
// tests/cases/new_resource_names.json.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvella {

// The longest file or folder name the core writes, in UTF-8 bytes with its extension: the limit of
// the usual Linux file systems, and within the 255 UTF-16 units that Windows takes.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;

// The longest name, in UTF-8 bytes, whose file name adds extension (".md", or "" for a folder).
std::size_t maxNameBytes(std::string_view extension);

// Throws Error unless name can be one file or folder name inside a kind folder.
void checkResourceName(std::string_view name);
bool isSafeResourceName(std::string_view name);
// Throws Error when name followed by extension is longer than MAX_FILE_NAME_BYTES.
void checkNameLength(std::string_view name, std::string_view extension);

// A name given for a new resource whose file name adds extension: every rule above. The extension
// decides the length limit ("" for a folder).
void checkNewResourceName(std::string_view name, std::string_view extension = "");

// The name as an error text shows it: NUL, control and direction characters as escapes, so that
// none of them breaks or turns the text around it.
std::string displayName(std::string_view name);

}  // namespace korvella
