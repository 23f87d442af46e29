#pragma once
// The scan of the data folder: every resource file read into one ScanResult, which start-up
// reconciliation compares with the database. It never fails and never writes: an unreadable file
// or a folder that cannot be listed becomes a text of `errors` and a gap in `gaps`, so that the
// reconciliation leaves the rows that mirror it alone. Lists keep the file system's listing order.
//
// Synchronous, on the core loop (local files only).

#include "core/files/block_file.hpp"
#include "core/files/composition_file.hpp"
#include "core/files/csv_file.hpp"
#include "core/files/data_folder.hpp"
#include "core/files/rag_doc_file.hpp"
#include "core/files/response_format_file.hpp"
#include "core/files/tool_file.hpp"
#include "core/sync/file_signatures.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvella {

struct RagSpaceScan {
  std::string name;  // the space folder's name
  std::vector<RagDocFile> documents;
  std::vector<std::string> unchangedDocuments;  // left unread: their rows mirror them
};

struct ImageScan {
  std::string filename;   // extension included
  std::string mime_type;  // from the extension
  std::int64_t size = 0;  // as the listing found it
};

// What the scan could not see. A row named here is neither updated nor deleted.
struct ScanGaps {
  std::set<ResourceKind> unlistedKinds;                      // the kind's folder could not be listed
  std::map<ResourceKind, std::set<std::string>> unreadable;  // resource names whose file failed to read
  std::set<std::string> unlistedSpaces;                      // RAG spaces whose folder could not be listed
  std::map<std::string, std::set<std::string>> unreadableDocuments;  // space -> document names

  // True when the row of that kind and name must be left as it is.
  bool keeps(ResourceKind kind, const std::string& name) const;
  bool keepsDocument(const std::string& space, const std::string& document) const;
};

struct ScanResult {
  std::vector<BlockFile> blocks;
  std::vector<ToolFile> tools;
  std::vector<ResponseFormatFile> responseFormats;
  std::vector<RagSpaceScan> ragSpaces;
  std::vector<ImageScan> images;
  std::vector<CsvFile> csvs;
  std::vector<CompositionFile> compositions;
  std::vector<std::string> errors;  // one per unreadable file or failed listing, in the order met
  ScanGaps gaps;

  // Files of the flat kinds left unread because their signatures match those stored with their
  // rows, which therefore mirror them (see file_signatures.hpp).
  std::map<ResourceKind, std::set<std::string>> unchanged;
  // Every composition file's name, read or not, in listing order.
  std::vector<std::string> compositionNames;
  // The signatures of the files read, for the next start.
  std::vector<ReadSignature> signatures;
};

// With known signatures, a file whose signature matches its stored one is not read, and the
// signatures of the files read are given; compositions are then read in any case unless the tool
// files match the tool rows (a new or removed tool changes their links).
ScanResult scanAllResources(const DataFolder& folder, const KnownSignatures* known = nullptr);

// One RAG space folder, appended to into.ragSpaces (also when its listing fails), with its
// errors and gaps.
void scanRagSpace(const DataFolder& folder, const std::string& space, ScanResult& into,
                  const KnownSignatures* known = nullptr);

// The file extension of a flat kind (".md", ".json", ".csv"); "" for RAG spaces and images.
const char* kindFileExtension(ResourceKind kind);

// Names of the entries of a flat kind's folder that are files ending with the kind's extension
// (case-sensitive), in listing order; none when the folder does not exist. Throws Error when
// the folder cannot be listed.
std::vector<std::string> listKindFiles(const DataFolder& folder, ResourceKind kind);

}  // namespace korvella
