#pragma once
// The paths the system itself has just written or removed, so that the file watcher skips the
// first event that arrives for each instead of applying the system's own change a second time.
// A mark lives until that event or until clear(); it has no time limit. Paths are compared in
// normalised form (every "\" as "/").
//
// Owned by the core loop: one instance for the whole core, touched only from loop tasks.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

namespace korvella {

class IgnoreMarks {
 public:
  // Marks the path; marking it again leaves one mark.
  void ignoreNextChange(std::string_view path);
  void ignoreNextChange(const std::filesystem::path& path) {
    ignoreNextChange(std::string_view(path.native()));
  }

  // True, and the mark gone, when the path was marked; otherwise false and nothing changes.
  bool consumeIgnore(std::string_view path);
  bool consumeIgnore(const std::filesystem::path& path) {
    return consumeIgnore(std::string_view(path.native()));
  }

  void clearIgnoreSet();

  std::size_t size() const { return marks_.size(); }

 private:
  std::unordered_set<std::string> marks_;
};

}  // namespace korvella
