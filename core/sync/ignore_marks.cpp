/*
 * Keeps a set of paths to skip once, normalised on both insertion and removal so either slash
 * style finds the mark.
 */
#include "core/sync/ignore_marks.hpp"

#include "core/files/data_folder.hpp"

namespace korvella {

void IgnoreMarks::ignoreNextChange(std::string_view path) { marks_.insert(normalizePath(std::string(path))); }

bool IgnoreMarks::consumeIgnore(std::string_view path) {
  return marks_.erase(normalizePath(std::string(path))) > 0;
}

void IgnoreMarks::clearIgnoreSet() { marks_.clear(); }

}  // namespace korvella
