#pragma once
// What the start-up scan knew about each file when it last read it, so that a steady start reads
// only what changed. A file's signature is its size, modification and change times in
// nanoseconds and inode number; it is stored only for a file read while its rows were brought in
// line with it, and only when the file had settled (both times older than a short span before the
// read), so that a change within the same clock tick as the read, which would leave the times as
// they were, cannot hide behind an old signature.
//
// The rows are kept right by triggers in the database: any insert, update or delete of a row
// that a file mirrors (a block, a tool, a composition's message, a RAG document, ...) drops the
// signature of that file, whoever writes (the services, the watcher, the reconciliation itself),
// and a change in the set of tools drops every composition's (its tool links depend on it). A
// signature that survives therefore means: the file is as it was read, and its rows still hold
// what reading it gave. The table and the triggers live outside the numbered migrations; they are
// created when missing by the first reconciliation, before any signature is stored.
//
// Core loop only; the caller holds the transaction.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvella {

class Database;

struct FileSignature {
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t inode = 0;
  std::int64_t ctimeNs = 0;
  bool operator==(const FileSignature&) const = default;
};

// The signature of the file at path, links followed; nothing when it cannot be taken.
std::optional<FileSignature> fileSignatureOf(const std::filesystem::path& path);

// How long a file must have stood unchanged before its signature is trusted: longer than the
// coarsest time stamps of the file systems a data folder may live on.
inline constexpr std::chrono::nanoseconds kFileSettleTime = std::chrono::seconds(2);

// The signature kinds: "block", "tool", "response-format", "csv", "composition" (named by
// resource name) and "rag-doc" (named "space/document").
inline constexpr const char* kRagDocSignature = "rag-doc";

// The signature of one file as read by a scan; settled says whether it may be stored.
struct ReadSignature {
  std::string kind;
  std::string name;
  FileSignature signature;
  bool settled = false;
};

// The stored signatures whose rows exist, by kind and name.
struct KnownSignatures {
  std::map<std::string, std::map<std::string, FileSignature>> byKind;
  std::set<std::string> toolNames;       // the tool rows' names
  std::chrono::nanoseconds scanStart{};  // time since the epoch when the scan began
  std::string startText;                 // the same, as the time texts of the rows
  std::chrono::nanoseconds settleTime = kFileSettleTime;

  const FileSignature* find(const std::string& kind, const std::string& name) const;
  // The signature a scan gives for a file it read (settled or not).
  ReadSignature readSignature(std::string kind, std::string name, const FileSignature& signature) const;
};

// Creates the table and its triggers when missing.
void ensureFileSignatureTable(Database& database);
KnownSignatures loadFileSignatures(Database& database);
// Stores the settled signatures and drops the stored ones of the other files read.
void storeFileSignatures(Database& database, const std::vector<ReadSignature>& signatures);

}  // namespace korvella
