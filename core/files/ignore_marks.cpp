/*
 * Records a snapshot of a path's state under its normalised name and later compares it with a
 * fresh one, so a mark must be set after the change it stands for.
 */
#include "core/files/ignore_marks.hpp"

#include "core/files/data_folder.hpp"
#include "core/files/path_state.hpp"

namespace korvella {

void IgnoreMarks::ignoreNextChange(std::string_view path) {
  std::string normalized = normalizePath(std::string(path));
  std::string state = pathStateOf(normalized);
  marks_.insert_or_assign(std::move(normalized), std::move(state));
}

bool IgnoreMarks::consumeIgnore(std::string_view path) {
  auto mark = marks_.find(normalizePath(std::string(path)));
  if (mark == marks_.end()) return false;
  bool unchanged = pathStateOf(mark->first) == mark->second;
  // Erased only now, because the comparison above still reads the mark's key and state.
  marks_.erase(mark);
  return unchanged;
}

void IgnoreMarks::clearIgnoreSet() { marks_.clear(); }

}  // namespace korvella
