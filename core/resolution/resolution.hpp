#pragma once
// Placeholder resolution: a composition's messages become the messages that are sent, every
// "{{resource}}" and "[[variable]]" replaced by text and every library image turned into a data:
// URI; and the variables a send needs that have no value. Resolution only reads: the database
// (resources, selections, CSV output formats, the "chunk_separator" setting, read at each RAG
// placeholder) and the images folder.
//
// Resource placeholders nest through blocks down to MAX_DEPTH. The nesting path (the blocks
// whose content encloses the text) follows one branch only, so the same placeholder may stand
// any number of times in one text and side-by-side placeholders never see each other: a cycle
// is only a block that contains itself, directly or through other blocks.
//
// The placeholders of one text all start together: first each one's name is checked (level,
// cycle, lookup) in order, then each is resolved. So a text fails with the first sibling that
// cannot be found before a failure deeper inside an earlier block. A failure ends the whole
// resolution with one of the texts below, or a storage error unchanged, and gives nothing.
//
// Runs on the core loop.

#include "core/resolution/resolve_input.hpp"
#include "core/text/csv_parser.hpp"

#include <asio/awaitable.hpp>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvella {

class CoreContext;
class Database;

// The failure texts of resolution.
std::string nestingLimitMessage(std::string_view name);
std::string circularReferenceMessage(std::string_view name);
std::string unresolvedResourceMessage(std::string_view name);
inline constexpr const char* kNoCompositionForRag = "No active composition for RAG resolution";
inline constexpr const char* kNoCompositionForCsv = "No active composition for CSV resolution";
std::string imageNotFoundMessage(std::string_view fileName);
std::string invalidImageUrlMessage(std::string_view url);

inline constexpr const char* kNoChunksAvailable = "(no chunks available)";
inline constexpr const char* kNoRowsAvailable = "(no rows available)";
// Between RAG chunks when no "chunk_separator" setting is stored.
inline constexpr const char* kDefaultChunkSeparator = "\n---\n";

// What every placeholder of one resolution sees. It must outlive the awaited call.
struct ResolveScope {
  CoreContext& core;
  std::string compositionId;
  const std::vector<VariableValue>& variables;
};

// One ResolvedMessage per message, in order; messages and parts one after another.
asio::awaitable<std::vector<ResolvedMessage>> resolveComposition(CoreContext& core,
                                                                 const ResolveInput& input);

// text with every resource placeholder resolved at level (path: the enclosing blocks), then
// every variable placeholder of the result replaced.
asio::awaitable<std::string> resolveText(const ResolveScope& scope, std::string text, int level = 0,
                                         std::vector<std::string> path = {});
// The text that replaces one resource placeholder.
asio::awaitable<std::string> resolveResource(const ResolveScope& scope, std::string name, int level,
                                             std::vector<std::string> path);
// The value of the first variable of that (trimmed) name, or "" when there is none or it has none.
std::string resolveVariable(std::string_view name, const std::vector<VariableValue>& variables);

// The space's chunks that the composition's selection allows, documents newest first and
// chunks by position, joined by the separator; kNoChunksAvailable when none is taken.
asio::awaitable<std::string> resolveRagSpace(CoreContext& core, const Json& space,
                                             const std::string& compositionId);
// The table's rows that the composition's selection allows, in its output format.
std::string resolveCsvTable(Database& database, const Json& table, const std::string& compositionId);
// "markdown", "json", or anything else for CSV text; kNoRowsAvailable without rows.
std::string renderCsvRows(const CsvRecord& headers, const std::vector<CsvRecord>& rows,
                          std::string_view format);

// An image URL as it is sent: a library image as a data: URI, an http, https or data: URL
// unchanged; fails with imageNotFoundMessage or invalidImageUrlMessage.
std::string resolveImagePartUrl(CoreContext& core, const std::string& url);

// The variables the messages need and that have no value, names found in the messages first,
// then those found only through blocks; each once, in order of first appearance.
std::vector<std::string> validateVariables(Database& database, const ResolveInput& input);
// Adds to names the variables used through the block of that name, down to MAX_DEPTH.
void scanBlockForVariables(Database& database, const std::string& name, std::vector<std::string>& names,
                           std::set<std::string>& visited, int level);

}  // namespace korvella
