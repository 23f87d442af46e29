/*
 * Turns values already read from files into database rows, so the code here opens no file and
 * starts no transaction. Parents are written first under a fresh id, and their children then carry
 * that id and their zero-based index as position. toolIdsByName takes a snapshot of the tool rows,
 * which insertCompositionChildren uses to turn tool names into ids; a snapshot taken before a tool
 * is inserted misses that tool. Header values of loose JSON type pass through headerNumber,
 * headerValueText and headerFlag on their way to typed columns.
 */
#include "core/sync/sync_rows.hpp"

#include "core/files/image_file.hpp"
#include "core/storage/database.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"
#include "core/text/chunk_text.hpp"
#include "core/text/csv_record.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace korvella {
namespace {

// A number the header gives as a number or as a numeric text; nothing for anything else.
std::optional<double> headerNumber(const Json& value) {
  double number = 0;
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
    const std::string& text = value.get_ref<const std::string&>();
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old value would reject a good
    // number.
    errno = 0;
    number = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "0.7" passes, while "0.7x" and "0.7 " give nothing.
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // NaN would be stored as NULL, which the columns refuse.
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

}  // namespace

ToolIdsByName toolIdsByName(Database& database) {
  ToolIdsByName ids;
  // Tool names are unique, so the rows' order does not matter.
  forEachToolIdAndName(database, [&](const RowView& tool) {
    ids.emplace(std::string(tool.text(1)), std::string(tool.text(0)));
  });
  return ids;
}

void syncInsertRagDoc(Database& database, const std::string& spaceId, const std::string& name,
                      const std::string& content, std::optional<std::int64_t> chunkSize) {
  std::string id = uuid();
  std::vector<std::string> chunks =
      chunkSize ? chunkText(content, *chunkSize) : std::vector<std::string>{content};
  insertRagDocument(database, id, spaceId, name, content, chunks.size() > 1, chunkSize, now());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    insertRagChunk(database, uuid(), id, static_cast<std::int64_t>(i), chunks[i]);
  }
}

void insertCompositionChildren(Database& database, const std::string& compositionId,
                               const ParsedComposition& composition, const ToolIdsByName& tools) {
  for (std::size_t i = 0; i < composition.messages.size(); ++i) {
    const ParsedMessage& message = composition.messages[i];
    insertCompositionMessage(database, uuid(), compositionId, static_cast<std::int64_t>(i), message.role,
                             stringifyJs(message.content));
  }
  for (const auto& [name, value] : composition.settings.variables.items()) {
    insertVariable(database, uuid(), compositionId, name, headerValueText(value));
  }
  for (const auto& [name, enabled] : composition.settings.tools.items()) {
    auto tool = tools.find(name);
    // A disabled tool still gets its link row, with the flag false; only an unknown name gets
    // none.
    if (tool != tools.end()) insertToolLink(database, compositionId, tool->second, headerFlag(enabled));
  }
}

void insertCsvFromFile(Database& database, const std::string& name, const CsvRecord& headers,
                       const std::vector<CsvRecord>& rows) {
  std::string id = uuid();
  std::string time = now();
  insertCsv(database, id, name, headersToString(headers), time, time);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The first data row has position 0, the numbering syncCsvRows compares against; the headers
    // are stored only in the table's own row.
    insertCsvRow(database, uuid(), id, static_cast<std::int64_t>(i), rowToString(rows[i]));
  }
}

void syncCsvRows(Database& database, const std::string& csvId, const std::vector<CsvRecord>& rows) {
  // Rows are paired by index in this list, so ids stay with their rows only if it comes in
  // position order.
  Json stored = getCsvRows(database, csvId);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string cells = rowToString(rows[i]);
    auto position = static_cast<std::int64_t>(i);
    if (i >= stored.size()) {
      insertCsvRow(database, uuid(), csvId, position, cells);
    } else if (stored[i]["cells"] != cells || stored[i]["position"] != position) {
      updateCsvRow(database, stored[i]["id"].get<std::string>(), position, cells);
    }
  }
  // With 5 stored rows and 3 in the file, indexes 3 and 4 are deleted; a file that grew skips this
  // loop.
  for (std::size_t i = rows.size(); i < stored.size(); ++i) {
    deleteCsvRowById(database, stored[i]["id"].get<std::string>());
  }
}

bool refreshImageRow(Database& database, const Json& row, const std::string& bytes) {
  std::string hash = computeImageHash(bytes);
  auto size = static_cast<std::int64_t>(bytes.size());
  if (row["content_hash"] == hash && row["size_bytes"] == size) return false;
  // Image rows have no update: the row is put back under its own id.
  std::string id = row["id"].get<std::string>();
  // The old row must go before the insert, which reuses its id; if the insert fails, only the
  // caller's transaction brings the row back.
  deleteImageById(database, id);
  insertImage(database, id, row["name"].get<std::string>(), row["filename"].get<std::string>(), hash,
              row["mime_type"].get<std::string>(), size, row["created_at"].get<std::string>());
  return true;
}

CompositionRowSettings rowSettingsFromFile(const CompositionSettings& settings) {
  CompositionRowSettings row;
  row.model = headerValueText(settings.model);
  row.temperature = headerNumber(settings.temperature).value_or(1.0);
  row.topP = headerNumber(settings.top_p).value_or(1.0);
  // A count past 2^53 is no token limit anyone means; it also may not fit the column's integer.
  auto maxTokens = headerNumber(settings.max_tokens);
  if (maxTokens && std::fabs(*maxTokens) < 9007199254740992.0) {
    // The fraction is cut toward zero, so "4096.9" gives 4096; negative numbers pass as well.
    row.maxTokens = static_cast<std::int64_t>(std::trunc(*maxTokens));
  }
  // A null leaves the field unset, where headerValueText would have turned it into an empty text.
  if (!settings.response_format.is_null()) row.responseFormat = headerValueText(settings.response_format);
  return row;
}

std::string headerValueText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return stringifyJs(value);
}

// Text counts by length alone, so "false" and "0" enable a tool while "" does not; an empty array
// or object enables it too.
bool headerFlag(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) {
    double number = value.get<double>();
    return number != 0 && !std::isnan(number);
  }
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.is_null();
}

}  // namespace korvella
