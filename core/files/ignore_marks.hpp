#pragma once
// The paths the system itself has just written or removed, so that the file watcher skips the
// first event that arrives for each instead of applying the system's own change a second time.
// A mark keeps what the system left at the path (nothing, a folder, or a file's digest), and
// skips the event only while the path still holds exactly that: the host's quiet period may fold
// an outside edit made soon after the system's write into the same event, and that event must
// then be handled as the outside change it is. A mark lives until the first event on its path or
// until clear(); it has no time limit. Paths are compared in normalised form (every "\" as "/").
//
// Owned by the core loop: one instance for the whole core, touched only from loop tasks.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvella {

class IgnoreMarks {
 public:
  // Marks the path with what stands there now; marking it again leaves one mark, of the latest.
  void ignoreNextChange(std::string_view path);
  void ignoreNextChange(const std::filesystem::path& path) {
    ignoreNextChange(std::string_view(path.native()));
  }

  // When the path was marked the mark is gone, and the result is true only when the path still
  // holds what it held when marked. Unmarked: false and nothing changes.
  bool consumeIgnore(std::string_view path);
  bool consumeIgnore(const std::filesystem::path& path) {
    return consumeIgnore(std::string_view(path.native()));
  }

  void clearIgnoreSet();

  std::size_t size() const { return marks_.size(); }

 private:
  std::unordered_map<std::string, std::string> marks_;  // normalised path -> its state then
};

}  // namespace korvella
