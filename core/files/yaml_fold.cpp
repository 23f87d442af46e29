// Folding of long lines for folded (">") block scalars. A folded block reads a single line
// break between two lines that hold text as a space, so breaks go only at a space that is
// followed by a non-space (the space is consumed by the break), and a real line break between
// two such lines is written as an empty line. Lines that begin with a space are "more indented":
// they are never folded and the breaks around them are kept as they are.

#include "core/files/yaml_text_style.hpp"

namespace korvella::yaml {
namespace {

// Greedy breaking: each piece is the longest that fits the width; a piece with no break point
// inside the width runs over it to the first break point after.
std::u32string foldLine(const std::u32string& line, int width) {
  if (line.empty() || line[0] == ' ') return line;
  auto limit = static_cast<std::size_t>(width);
  std::u32string result;
  std::size_t start = 0, current = 0;
  for (std::size_t next = 0; next + 1 < line.size(); ++next) {
    if (line[next] != ' ' || line[next + 1] == ' ') continue;
    if (next - start > limit) {
      std::size_t end = current > start ? current : next;
      result += U'\n';
      result.append(line, start, end - start);
      start = end + 1;
    }
    current = next;
  }
  result += U'\n';
  if (line.size() - start > limit && current > start) {
    result.append(line, start, current - start);
    result += U'\n';
    result.append(line, current + 1, std::u32string::npos);
  } else {
    result.append(line, start, std::u32string::npos);
  }
  return result.substr(1);
}

}  // namespace

std::u32string foldText(const std::u32string& text, int width) {
  std::size_t firstBreak = text.find(U'\n');
  if (firstBreak == std::u32string::npos) firstBreak = text.size();
  std::u32string result = foldLine(text.substr(0, firstBreak), width);
  // Before the first line that holds text no extra line break is needed.
  bool previousMoreIndented = text[0] == '\n' || text[0] == ' ';
  std::size_t position = firstBreak;
  while (position < text.size()) {
    std::size_t lineStart = text.find_first_not_of(U'\n', position);
    if (lineStart == std::u32string::npos) lineStart = text.size();
    std::size_t lineEnd = text.find(U'\n', lineStart);
    if (lineEnd == std::u32string::npos) lineEnd = text.size();
    std::u32string line = text.substr(lineStart, lineEnd - lineStart);
    bool moreIndented = !line.empty() && line[0] == ' ';
    result.append(text, position, lineStart - position);
    if (!previousMoreIndented && !moreIndented && !line.empty()) result += U'\n';
    result += foldLine(line, width);
    previousMoreIndented = moreIndented;
    position = lineEnd;
  }
  return result;
}

}  // namespace korvella::yaml
