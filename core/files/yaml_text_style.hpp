#pragma once
// How the YAML writer writes one text: the choice between plain, single-quoted, double-quoted,
// literal ("|") and folded (">") styles, and each style's exact form. Internal to yaml_writer.

#include <string>

namespace korvella::yaml {

// The text as a scalar of a mapping value at the given nesting level (1 for the values of the
// top mapping), or as a mapping key, which always stays on one line.
std::string writeText(const std::string& text, int level, bool isKey);

// The text with its long lines broken for a folded block of the given width (yaml_fold.cpp).
std::u32string foldText(const std::u32string& text, int width);

}  // namespace korvella::yaml
