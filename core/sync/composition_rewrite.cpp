/*
 * Brings a composition's rows to what its parsed file says and reports whether anything besides
 * the updated time differed. rewriteCompositionRows compares the settings, then hands messages,
 * variables and tool links to one helper each, and a helper leaves its rows alone when they
 * already agree. Messages are the hard case: alignMessages decides which stored row each file
 * message continues, and rewriteMessages writes only those whose role, content or position
 * differs. For variables and tool links a single difference rewrites the whole set.
 */
#include "core/sync/composition_rewrite.hpp"

#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"

#include <map>

namespace korvella {
namespace {

// Past this many message pairs the alignment costs more than it saves: pair by position.
constexpr std::size_t kMaxAlignmentCells = 1 << 22;

// Both sides pass their content through stringifyJs first, so a stored row and a parsed message
// are compared as text of the same form.
std::string messageKey(const std::string& role, const std::string& contentText) {
  return role + '\n' + contentText;
}

// Both ranges are half open and pairing stops at the shorter one. With old 2..4 and new 5..6, new
// 5 takes old 2 and old 3 stays unpaired, so rewriteMessages deletes it; a surplus new message
// stays empty and gets a fresh id.
void pairGap(std::vector<std::optional<std::size_t>>& oldFor, std::size_t oldFrom, std::size_t oldTo,
             std::size_t newFrom, std::size_t newTo) {
  for (std::size_t k = 0; oldFrom + k < oldTo && newFrom + k < newTo; ++k) oldFor[newFrom + k] = oldFrom + k;
}

// An absent token limit or response format is compared as JSON null, so that it equals a row that
// holds none.
bool settingsDiffer(const Json& row, const CompositionRowSettings& settings) {
  Json maxTokens = settings.maxTokens ? Json(*settings.maxTokens) : Json(nullptr);
  Json responseFormat = settings.responseFormat ? Json(*settings.responseFormat) : Json(nullptr);
  return row["model"] != settings.model || row["temperature"] != settings.temperature ||
         row["top_p"] != settings.topP || row["max_tokens"] != maxTokens ||
         row["response_format"] != responseFormat;
}

bool rewriteMessages(Database& database, const std::string& id, const std::vector<ParsedMessage>& messages) {
  Json stored = getCompositionMessages(database, id);
  std::vector<std::string> oldKeys, newKeys, newContents;
  for (const Json& row : stored)
    oldKeys.push_back(messageKey(row["role"].get<std::string>(), stringifyJs(row["content"])));
  for (const ParsedMessage& message : messages) {
    newContents.push_back(stringifyJs(message.content));
    newKeys.push_back(messageKey(message.role, newContents.back()));
  }
  std::vector<std::optional<std::size_t>> oldFor = alignMessages(oldKeys, newKeys);
  std::vector<bool> kept(stored.size(), false);
  bool changed = false;
  for (std::size_t j = 0; j < messages.size(); ++j) {
    auto position = static_cast<std::int64_t>(j);
    std::string messageId = oldFor[j] ? stored[*oldFor[j]]["id"].get<std::string>() : uuid();
    if (oldFor[j]) {
      kept[*oldFor[j]] = true;
      if (oldKeys[*oldFor[j]] == newKeys[j] && stored[*oldFor[j]]["position"] == position) continue;
      // The old row goes first because the new one takes over its id. With stored A, B, C and a
      // file of A, C, A is skipped, C is deleted and inserted again under its id at position 1,
      // and B falls to the loop below.
      deleteCompositionMessageById(database, messageId);
    }
    insertCompositionMessage(database, messageId, id, position, messages[j].role, newContents[j]);
    changed = true;
  }
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (kept[i]) continue;
    deleteCompositionMessageById(database, stored[i]["id"].get<std::string>());
    changed = true;
  }
  return changed;
}

bool rewriteVariables(Database& database, const std::string& id, const Json& variables) {
  std::map<std::string, std::pair<std::string, std::string>> stored;  // name -> id, value
  for (const Json& row : getVariables(database, id)) {
    stored[row["name"].get<std::string>()] = {row["id"].get<std::string>(), headerValueText(row["value"])};
  }
  // Equal counts plus a match for each file name mean that both sides hold the same names; the
  // count is what catches a variable the file has dropped.
  bool same = stored.size() == variables.size();
  for (const auto& [name, value] : variables.items()) {
    auto old = stored.find(name);
    same = same && old != stored.end() && old->second.second == headerValueText(value);
  }
  if (same) return false;
  deleteVariablesByCompId(database, id);
  for (const auto& [name, value] : variables.items()) {
    // The map was filled before the delete, so a name that remains gets its old id back. With
    // stored a=1, b=2 and a file of a=1 alone, both rows go and a returns under its id.
    auto old = stored.find(name);
    insertVariable(database, old != stored.end() ? old->second.first : uuid(), id, name,
                   headerValueText(value));
  }
  return true;
}

bool rewriteToolLinks(Database& database, const std::string& id, const Json& toolFlags,
                      const ToolIdsByName& tools) {
  std::map<std::string, bool> wanted;
  for (const auto& [name, enabled] : toolFlags.items()) {
    auto tool = tools.find(name);
    // A name without a tool row is left out of wanted, so it neither makes a link nor counts as a
    // difference.
    if (tool != tools.end()) wanted[tool->second] = headerFlag(enabled);
  }
  std::map<std::string, bool> stored;
  for (const Json& link : getCompositionToolLinks(database, id)) {
    stored[link["tool_id"].get<std::string>()] = link["enabled"] != 0;
  }
  if (stored == wanted) return false;
  deleteToolLinksByCompId(database, id);
  for (const auto& [toolId, enabled] : wanted) insertToolLink(database, id, toolId, enabled);
  return true;
}

}  // namespace

std::vector<std::optional<std::size_t>> alignMessages(const std::vector<std::string>& oldKeys,
                                                      const std::vector<std::string>& newKeys) {
  std::size_t n = oldKeys.size(), m = newKeys.size();
  std::vector<std::optional<std::size_t>> oldFor(m);
  // The limit is 4,194,304 pairs: 2048 by 2048 messages are still aligned, 2049 by 2048 are paired
  // by position.
  if (n * m > kMaxAlignmentCells) {
    pairGap(oldFor, 0, n, 0, m);
    return oldFor;
  }
  // common[i][j]: length of the longest common subsequence of oldKeys[i..] and newKeys[j..].
  std::vector<std::size_t> common((n + 1) * (m + 1), 0);
  // The extra last row and column stay 0, so the reads at i + 1 and j + 1 need no bounds check;
  // filling from the ends has those cells ready in time.
  auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return common[i * (m + 1) + j]; };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      at(i, j) = oldKeys[i] == newKeys[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::size_t i = 0, j = 0, gapOld = 0, gapNew = 0;
  // Old A, B, C against new A, X, C: A matches, B and X are stepped over, and at the match of C
  // the gap pairs X with B, so the edited message keeps B's id.
  while (i < n && j < m) {
    if (oldKeys[i] == newKeys[j]) {
      pairGap(oldFor, gapOld, i, gapNew, j);
      oldFor[j] = i;
      gapOld = ++i;
      gapNew = ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  // Messages after the last match pair up as well; with no match at all, this call pairs the whole
  // lists.
  pairGap(oldFor, gapOld, n, gapNew, m);
  return oldFor;
}

bool rewriteCompositionRows(Database& database, const Json& row, const ParsedComposition& composition,
                            const ToolIdsByName& tools) {
  std::string id = row["id"].get<std::string>();
  const CompositionSettings& file = composition.settings;
  CompositionRowSettings settings = rowSettingsFromFile(file);
  // A new updated time alone (a file without one reads as now) is written but changes nothing the
  // editor shows.
  bool changed = settingsDiffer(row, settings);
  if (changed || row["updated_at"] != file.updated)
    updateCompositionFields(database, id, settings, file.updated);
  // The call stands left of || so that it runs even when changed is already true; swapped, a
  // settings change would leave the messages unwritten. The next two lines follow the same order.
  changed = rewriteMessages(database, id, composition.messages) || changed;
  changed = rewriteVariables(database, id, file.variables) || changed;
  changed = rewriteToolLinks(database, id, file.tools, tools) || changed;
  return changed;
}

}  // namespace korvella
