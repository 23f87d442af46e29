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
// Each block is resolved, and each resource read, once per resolution however often it stands
// in the messages (text_resolver.hpp says why that changes no result). The resolved texts are
// bounded: one that would exceed MAX_RESOLVED_TEXT_BYTES (the message texts counted together)
// is refused before it is built, unless the resolution fails anyway. So a few blocks that each
// repeat the next hundreds of times give a refusal in milliseconds, not gigabytes of text after
// minutes during which the core loop answers nothing else.
//
// Runs on the core loop.

#include "core/resolution/resolve_input.hpp"
#include "core/text/csv_parser.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <optional>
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
// "The resolved text would be larger than 32 MiB (the limit)."
std::string resolvedTextTooLargeMessage();

// The most text one resolution gives: its message texts together, as the files the data folder
// holds. Images are bounded on their own (MAX_IMAGE_BYTES).
inline constexpr std::size_t MAX_RESOLVED_TEXT_BYTES = 32u << 20;
// The most text one resolution puts together on its way: blocks, RAG and CSV texts, and texts
// before and after their variables are replaced. One whose texts never shrink builds at most ten
// times MAX_RESOLVED_TEXT_BYTES (five levels of text, each put together, then given its
// variables); only texts that shrink a lot as their variables are replaced can need more, and
// those are refused like too large a text. It keeps the worst case of one call to a fraction of
// a second.
inline constexpr std::size_t MAX_RESOLUTION_WORK_BYTES = 16 * MAX_RESOLVED_TEXT_BYTES;

inline constexpr const char* kNoChunksAvailable = "(no chunks available)";
inline constexpr const char* kNoRowsAvailable = "(no rows available)";
// Between RAG chunks when no "chunk_separator" setting is stored.
inline constexpr const char* kDefaultChunkSeparator = "\n---\n";

// One ResolvedMessage per message, in order; messages and parts one after another.
asio::awaitable<std::vector<ResolvedMessage>> resolveComposition(CoreContext& core,
                                                                 const ResolveInput& input);

// The value of the first variable of that (trimmed) name, or "" when there is none or it has none.
std::string resolveVariable(std::string_view name, const std::vector<VariableValue>& variables);

// The space's chunks that the composition's selection allows, documents newest first and
// chunks by position, joined by the separator; kNoChunksAvailable when none is taken. nullopt
// when the text would be longer than limit (every read is still made, and may fail).
asio::awaitable<std::optional<std::string>> resolveRagSpace(CoreContext& core, const Json& space,
                                                            const std::string& compositionId,
                                                            std::size_t limit);
// The table's rows that the composition's selection allows, in its output format; nullopt when
// the text would be longer than limit.
std::optional<std::string> resolveCsvTable(Database& database, const Json& table,
                                           const std::string& compositionId, std::size_t limit);
// "markdown", "json", or anything else for CSV text; kNoRowsAvailable without rows. The bounded
// form stops writing (and gives nullopt) as soon as the text would be longer than limit: a table
// of many wide headers and short rows is many times larger as JSON, which repeats every header
// in every row.
std::string renderCsvRows(const CsvRecord& headers, const std::vector<CsvRecord>& rows,
                          std::string_view format);
std::optional<std::string> renderCsvRows(const CsvRecord& headers, const std::vector<CsvRecord>& rows,
                                         std::string_view format, std::size_t limit);

// An image URL as it is sent: a library image as a data: URI, an http, https or data: URL
// unchanged; fails with imageNotFoundMessage or invalidImageUrlMessage.
std::string resolveImagePartUrl(CoreContext& core, const std::string& url);

// The variables the messages need and that have no value, names found in the messages first,
// then those found only through blocks; each once, in order of first appearance. Each
// placeholder of the messages starts a walk through the blocks down to MAX_DEPTH, with a visited
// set of its own; a walk that an earlier placeholder of the same name made is not made again,
// and a block's text is searched once per call, for the walks cannot add what they added before.
std::vector<std::string> validateVariables(Database& database, const ResolveInput& input);

}  // namespace korvella
