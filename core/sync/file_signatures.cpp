/*
 * Keeps a signature per mirrored file and lets the database itself discard it when the rows behind
 * it change. ensureFileSignatureTable sets up table and triggers, loadFileSignatures reads what
 * survived and notes when the scan starts, KnownSignatures judges each file against that start,
 * and storeFileSignatures records the outcome. Storing has to follow the scan's row writes, since
 * such a write fires a trigger that deletes a signature stored earlier. Triggers, load query and
 * stored rows must agree on the spelling of the kinds.
 */
#include "core/sync/file_signatures.hpp"

#include "core/storage/database.hpp"
#include "core/storage/identifiers.hpp"

#include <sys/stat.h>

#include <array>

namespace korvella {
namespace {

// kLoadQuery spells this name out as well, so a rename has to touch both.
constexpr const char* kTable = "korvella_file_signature";

// table is the SQL name and kind the value in the signature rows; they differ for response_format,
// whose kind is "response-format".
struct MirroredTable {
  const char* table;
  const char* kind;
};
constexpr std::array<MirroredTable, 5> kNamedTables{{{"block", "block"},
                                                     {"tool", "tool"},
                                                     {"response_format", "response-format"},
                                                     {"csv", "csv"},
                                                     {"composition", "composition"}}};

// Rows that belong to a parent's file. parent serves both as the table name and as the signature
// kind, so only a parent whose two names are equal fits here.
struct ChildTable {
  const char* table;
  const char* parent;
  const char* parentKey;
};
constexpr std::array<ChildTable, 4> kChildTables{
    {{"csv_row", "csv", "csv_id"},
     {"composition_message", "composition", "composition_id"},
     {"composition_variable", "composition", "composition_id"},
     {"composition_tool_link", "composition", "composition_id"}}};

// The body's last statement comes without its semicolon, which is added here. Because of IF NOT
// EXISTS, a database that already has a trigger of this name keeps the old body when the text here
// changes.
std::string trigger(const std::string& name, const std::string& event, const std::string& table,
                    const std::string& body) {
  return "CREATE TRIGGER IF NOT EXISTS korvella_signature_" + name + " AFTER " + event + " ON " + table +
         " BEGIN " + body + "; END;\n";
}

std::string dropWhere(const std::string& condition) {
  return std::string("DELETE FROM ") + kTable + " WHERE " + condition;
}

// Escapes nothing, so it is meant for the fixed kinds above, none of which contains a quote.
std::string quoted(const char* text) { return std::string("'") + text + "'"; }

// The statements creating the table and every trigger that keeps it right.
std::string schemaScript() {
  std::string script = std::string("CREATE TABLE IF NOT EXISTS ") + kTable +
                       " (kind TEXT NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL,"
                       " mtime_ns INTEGER NOT NULL, inode INTEGER NOT NULL, ctime_ns INTEGER NOT NULL,"
                       " PRIMARY KEY (kind, name)) WITHOUT ROWID;\n";
  for (const auto& [table, kind] : kNamedTables) {
    std::string k = "kind = " + quoted(kind);
    script += trigger(std::string(table) + "_insert", "INSERT", table, dropWhere(k + " AND name = NEW.name"));
    // A rename touches two files' names: changing block a to b drops the signatures of both a and
    // b.
    script += trigger(std::string(table) + "_update", "UPDATE", table,
                      dropWhere(k + " AND name IN (OLD.name, NEW.name)"));
    script += trigger(std::string(table) + "_delete", "DELETE", table, dropWhere(k + " AND name = OLD.name"));
  }
  for (const auto& [table, parent, key] : kChildTables) {
    auto parentNames = [&](const std::string& ids) {
      // The signature is keyed by the parent's name while the child row knows only the parent's
      // id, hence the lookup.
      return dropWhere(std::string("kind = '") + parent + "' AND name IN (SELECT name FROM " + parent +
                       " WHERE id IN (" + ids + "))");
    };
    std::string k = key;
    script += trigger(std::string(table) + "_insert", "INSERT", table, parentNames("NEW." + k));
    // Both keys are given, so a child moved from one parent to another drops the signatures of
    // both.
    script +=
        trigger(std::string(table) + "_update", "UPDATE", table, parentNames("OLD." + k + ", NEW." + k));
    script += trigger(std::string(table) + "_delete", "DELETE", table, parentNames("OLD." + k));
  }
  // A document is named by its space: "space/document".
  auto documentName = [](const std::string& row) {
    // When the space's row is already gone the subquery yields NULL, the joined name is NULL and
    // nothing matches; the delete trigger on rag_space covers those documents by their prefix.
    return "(SELECT name FROM rag_space WHERE id = " + row + ".space_id) || '/' || " + row + ".name";
  };
  std::string doc = std::string("kind = '") + kRagDocSignature + "' AND name = ";
  script += trigger("rag_document_insert", "INSERT", "rag_document", dropWhere(doc + documentName("NEW")));
  script += trigger("rag_document_update", "UPDATE", "rag_document",
                    dropWhere(doc + documentName("OLD")) + "; " + dropWhere(doc + documentName("NEW")));
  script += trigger("rag_document_delete", "DELETE", "rag_document", dropWhere(doc + documentName("OLD")));
  // Compares a prefix that includes the slash: for a space "notes" the first 6 characters must be
  // "notes/", which takes "notes/x" but not "notes2/x". Unlike LIKE, this gives % and _ in a name
  // no special meaning.
  std::string inSpace = std::string("kind = '") + kRagDocSignature +
                        "' AND substr(name, 1, length(OLD.name) + 1) = OLD.name || '/'";
  script += trigger("rag_space_update", "UPDATE OF name", "rag_space", dropWhere(inSpace));
  script += trigger("rag_space_delete", "DELETE", "rag_space", dropWhere(inSpace));
  // A composition's tool links are made from the tools that exist when its file is read.
  std::string compositions = dropWhere("kind = 'composition'");
  // These come on top of the tool table's own three triggers, hence the separate names. An update
  // that sets neither id nor name, such as a new description, leaves the composition signatures
  // standing.
  script += trigger("tool_set_insert", "INSERT", "tool", compositions);
  script += trigger("tool_set_update", "UPDATE OF id, name", "tool", compositions);
  script += trigger("tool_set_delete", "DELETE", "tool", compositions);
  return script;
}

// Joins both parts into one integer: 5 s and 20 ns give 5000000020. The cast comes before the
// multiplication so that it is done in 64 bits.
std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The signatures whose rows exist, kind by kind (each a range of the key joined to the names).
constexpr const char* kLoadQuery =
    "SELECT s.kind, s.name, s.size, s.mtime_ns, s.inode, s.ctime_ns FROM korvella_file_signature s"
    " JOIN block r ON r.name = s.name WHERE s.kind = 'block'"
    " UNION ALL SELECT s.kind, s.name, s.size, s.mtime_ns, s.inode, s.ctime_ns FROM korvella_file_signature s"
    " JOIN tool r ON r.name = s.name WHERE s.kind = 'tool'"
    " UNION ALL SELECT s.kind, s.name, s.size, s.mtime_ns, s.inode, s.ctime_ns FROM korvella_file_signature s"
    " JOIN response_format r ON r.name = s.name WHERE s.kind = 'response-format'"
    " UNION ALL SELECT s.kind, s.name, s.size, s.mtime_ns, s.inode, s.ctime_ns FROM korvella_file_signature s"
    " JOIN csv r ON r.name = s.name WHERE s.kind = 'csv'"
    " UNION ALL SELECT s.kind, s.name, s.size, s.mtime_ns, s.inode, s.ctime_ns FROM korvella_file_signature s"
    " JOIN composition r ON r.name = s.name WHERE s.kind = 'composition'"
    " UNION ALL SELECT s.kind, s.name, s.size, s.mtime_ns, s.inode, s.ctime_ns FROM korvella_file_signature s"
    " WHERE s.kind = 'rag-doc' AND s.name IN (SELECT sp.name || '/' || d.name FROM rag_document d"
    " JOIN rag_space sp ON sp.id = d.space_id)";

}  // namespace

std::optional<FileSignature> fileSignatureOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  // The fields are filled by position and share one type, so a changed order in FileSignature
  // would still compile and mix up the values.
  return FileSignature{static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_mtim),
                       static_cast<std::int64_t>(status.st_ino), nanoseconds(status.st_ctim)};
}

// Gives null when the kind or the name has no stored signature. The pointer leads into byKind and
// is valid only while that entry lives.
const FileSignature* KnownSignatures::find(const std::string& kind, const std::string& name) const {
  auto names = byKind.find(kind);
  if (names == byKind.end()) return nullptr;
  auto found = names->second.find(name);
  return found == names->second.end() ? nullptr : &found->second;
}

ReadSignature KnownSignatures::readSignature(std::string kind, std::string name,
                                             const FileSignature& signature) const {
  // With a scan start of 100 s and a settle time of 2 s, both times must lie before 98 s; exactly
  // 98 s, or a time in the future, is not settled. The change time counts too, because a program
  // can set the modification time back.
  std::int64_t before = (scanStart - settleTime).count();
  bool settled = signature.mtimeNs < before && signature.ctimeNs < before;
  return ReadSignature{std::move(kind), std::move(name), signature, settled};
}

void ensureFileSignatureTable(Database& database) { database.executeScript(schemaScript()); }

KnownSignatures loadFileSignatures(Database& database) {
  KnownSignatures known;
  // Taken before the signatures are read, and so before a caller can compare a file with them: a
  // change made during the scan is later than this and cannot count as settled.
  known.scanStart = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  known.startText = now();
  // Columns by position: kind, name, size, mtime_ns, inode, ctime_ns.
  database.forEachRow(kLoadQuery, Json::array(), [&known](const RowView& row) {
    known.byKind[std::string(row.text(0))][std::string(row.text(1))] =
        FileSignature{row.integer(2), row.integer(3), row.integer(4), row.integer(5)};
  });
  // Read from the tool rows, so a tool without a stored signature is included.
  database.forEachRow("SELECT name FROM tool", Json::array(),
                      [&known](const RowView& row) { known.toolNames.insert(std::string(row.text(0))); });
  return known;
}

void storeFileSignatures(Database& database, const std::vector<ReadSignature>& signatures) {
  for (const ReadSignature& read : signatures) {
    // Merely skipping an unsettled file would leave an earlier signature in place, which the next
    // load would hand out as current.
    if (!read.settled) {
      database.execute(dropWhere("kind = $1 AND name = $2"), Json::array({read.kind, read.name}));
      continue;
    }
    const FileSignature& s = read.signature;
    // The primary key is kind and name, so a file read again replaces its former signature instead
    // of failing on the duplicate.
    database.execute(std::string("INSERT OR REPLACE INTO ") + kTable +
                         " (kind, name, size, mtime_ns, inode, ctime_ns) VALUES ($1, $2, $3, $4, $5, $6)",
                     Json::array({read.kind, read.name, s.size, s.mtimeNs, s.inode, s.ctimeNs}));
  }
}

}  // namespace korvella
