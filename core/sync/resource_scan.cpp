#include "core/sync/resource_scan.hpp"

#include "core/files/file_io.hpp"
#include "core/files/image_file.hpp"
#include "core/files/rag_space_dir.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace korvella {
namespace fs = std::filesystem;

namespace {

std::string messageOf(const std::exception& error) { return error.what(); }

bool hasExtension(const std::string& name, const std::string& extension) {
  return name.size() >= extension.size() &&
         name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

// Entries a listing leaves out because they are neither files nor folders (a named pipe, a link
// to a device, a link into a loop): skipped, but said, and their rows are kept like those of any
// unreadable file. prefix is the folder as the warning names it ("blocks/").
template <typename Matches, typename Keep>
void warnAboutSkippedEntries(const std::vector<files::DirEntry>& entries, const std::string& prefix,
                             ScanResult& scan, const Matches& matches, const Keep& keep) {
  for (const auto& entry : entries) {
    if (entry.problem.empty() || !matches(entry.name)) continue;
    scan.errors.push_back(prefix + entry.name + ": skipped: " + entry.problem);
    keep(entry.name);
  }
}

// The entries of a folder, one listing for both the files read and the warnings; none when the
// folder does not exist.
std::vector<files::DirEntry> listEntries(const fs::path& dir) {
  if (!files::exists(dir)) return {};
  return files::listDirectory(dir);
}

// Whether the file need not be read: its signature, taken by the listing, is the one stored with
// its rows. Gives the signature, to be stored once the file is read.
bool isUnchanged(const KnownSignatures* known, const std::string& kind, const std::string& name,
                 const files::DirEntry& entry, bool maySkip, std::optional<FileSignature>& signature) {
  if (!known || !entry.status) return false;
  const files::EntryStatus& status = *entry.status;
  signature = FileSignature{status.size, status.mtimeNs, status.inode, status.ctimeNs};
  if (!maySkip) return false;
  const FileSignature* stored = known->find(kind, name);
  return stored && *stored == *signature;
}

// Reads one flat kind: each matching file with its reader; a failed read is an error and a gap
// for that name, a failed listing an error and a gap for the whole kind. Every path is checked
// to stay inside the data folder before anything else.
template <typename Record>
void scanFlatKind(const DataFolder& folder, ResourceKind kind, std::vector<Record>& into, ScanResult& scan,
                  const std::function<Record(const fs::path&)>& read, const KnownSignatures* known = nullptr,
                  bool maySkip = true) {
  std::string prefix = resourceFolderName(kind);
  std::vector<files::DirEntry> entries;
  fs::path dir;
  try {
    dir = folder.getResourceDir(kind);
    entries = listEntries(dir);
  } catch (const std::exception& error) {
    scan.errors.push_back(prefix + "/: " + messageOf(error));
    scan.gaps.unlistedKinds.insert(kind);
    return;
  }
  std::string extension = kindFileExtension(kind);
  warnAboutSkippedEntries(
      entries, prefix + "/", scan, [&](const std::string& name) { return hasExtension(name, extension); },
      [&](const std::string& name) {
        scan.gaps.unreadable[kind].insert(fileNameToResourceName(name, extension));
      });
  std::string kindText = resourceKindText(kind);
  for (const files::DirEntry& entry : entries) {
    if (!entry.isFile || !hasExtension(entry.name, extension)) continue;
    const std::string& fileName = entry.name;
    std::string name = fileNameToResourceName(fileName, extension);
    try {
      fs::path path = dir / fileName;
      // An entry that is no link lies where its folder, checked above, resolves to.
      if (entry.mayBeLink) folder.checkInside(path);
      std::optional<FileSignature> signature;
      if (isUnchanged(known, kindText, name, entry, maySkip, signature)) {
        scan.unchanged[kind].insert(name);
      } else {
        into.push_back(read(path));
        if (signature) {
          ReadSignature read = known->readSignature(kindText, name, *signature);
          // A composition's rows take its updated time, which a file without one gets from the
          // clock at each read: such a file must be read at each start.
          if constexpr (std::is_same_v<Record, CompositionFile>)
            read.settled = read.settled && into.back().parsed.settings.updated < known->startText;
          scan.signatures.push_back(std::move(read));
        }
      }
      if (kind == ResourceKind::Composition) scan.compositionNames.push_back(name);
    } catch (const std::exception& error) {
      scan.errors.push_back(prefix + "/" + fileName + ": " + messageOf(error));
      scan.gaps.unreadable[kind].insert(name);
    }
  }
}

// Whether the tool sync will neither insert nor delete a tool row: the tool files read or left
// unread are exactly the tool rows, and none failed.
bool toolRowsStay(const ScanResult& scan, const KnownSignatures& known) {
  auto unreadable = scan.gaps.unreadable.find(ResourceKind::Tool);
  if (scan.gaps.unlistedKinds.count(ResourceKind::Tool) ||
      (unreadable != scan.gaps.unreadable.end() && !unreadable->second.empty()))
    return false;
  std::set<std::string> names;
  for (const ToolFile& tool : scan.tools) names.insert(tool.name);
  auto unchanged = scan.unchanged.find(ResourceKind::Tool);
  if (unchanged != scan.unchanged.end()) names.insert(unchanged->second.begin(), unchanged->second.end());
  return names == known.toolNames;
}

void scanRag(const DataFolder& folder, ScanResult& scan, const KnownSignatures* known) {
  std::vector<std::string> spaces;
  try {
    spaces = listRagSpaceDirs(folder);
  } catch (const std::exception& error) {
    scan.errors.push_back("rag/: " + messageOf(error));
    scan.gaps.unlistedKinds.insert(ResourceKind::Rag);
    return;
  }
  for (const std::string& space : spaces) scanRagSpace(folder, space, scan, known);
}

void scanImages(const DataFolder& folder, ScanResult& scan) {
  try {
    std::vector<files::DirEntry> entries = files::listDirectory(getImagesDir(folder));
    warnAboutSkippedEntries(
        entries, "images/", scan, [](const std::string& name) { return isImageFile(name); },
        [&](const std::string& name) { scan.gaps.unreadable[ResourceKind::Image].insert(name); });
    for (files::DirEntry& entry : entries) {
      if (!entry.isFile || !isImageFile(entry.name)) continue;
      std::string mime = getImageMimeType(entry.name);
      scan.images.push_back({std::move(entry.name), std::move(mime), entry.status->size});
    }
  } catch (const std::exception& error) {
    scan.errors.push_back("images/: " + messageOf(error));
    scan.gaps.unlistedKinds.insert(ResourceKind::Image);
  }
}

}  // namespace

bool ScanGaps::keeps(ResourceKind kind, const std::string& name) const {
  if (unlistedKinds.count(kind)) return true;
  auto names = unreadable.find(kind);
  return names != unreadable.end() && names->second.count(name);
}

bool ScanGaps::keepsDocument(const std::string& space, const std::string& document) const {
  if (unlistedKinds.count(ResourceKind::Rag) || unlistedSpaces.count(space)) return true;
  auto names = unreadableDocuments.find(space);
  return names != unreadableDocuments.end() && names->second.count(document);
}

const char* kindFileExtension(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Block:
    case ResourceKind::Composition:
      return ".md";
    case ResourceKind::Tool:
    case ResourceKind::ResponseFormat:
      return ".json";
    case ResourceKind::Csv:
      return ".csv";
    case ResourceKind::Rag:
    case ResourceKind::Image:
      return "";
  }
  return "";
}

std::vector<std::string> listKindFiles(const DataFolder& folder, ResourceKind kind) {
  fs::path dir = folder.getResourceDir(kind);
  std::vector<std::string> names;
  if (!files::exists(dir)) return names;
  std::string extension = kindFileExtension(kind);
  for (auto& entry : files::listDirectory(dir)) {
    if (entry.isFile && hasExtension(entry.name, extension)) names.push_back(std::move(entry.name));
  }
  return names;
}

void scanRagSpace(const DataFolder& folder, const std::string& space, ScanResult& into,
                  const KnownSignatures* known) {
  RagSpaceScan scanned{space, {}, {}};
  try {
    fs::path dir = folder.resourcePath(ResourceKind::Rag, space, "");
    std::vector<files::DirEntry> entries;
    if (files::isDirectory(dir)) entries = files::listDirectory(dir);
    warnAboutSkippedEntries(
        entries, "rag/" + space + "/", into,
        [](const std::string& name) { return hasExtension(name, ".md"); },
        [&](const std::string& name) {
          into.gaps.unreadableDocuments[space].insert(fileNameToResourceName(name, ".md"));
        });
    for (const files::DirEntry& entry : entries) {
      if (!entry.isFile || !hasExtension(entry.name, ".md")) continue;
      const std::string& fileName = entry.name;
      try {
        folder.checkListedInside(dir / fileName, entry.mayBeLink);
        std::string name = space + "/" + fileNameToResourceName(fileName, ".md");
        std::optional<FileSignature> signature;
        if (isUnchanged(known, kRagDocSignature, name, entry, true, signature)) {
          scanned.unchangedDocuments.push_back(fileNameToResourceName(fileName, ".md"));
          continue;
        }
        scanned.documents.push_back(readRagDocFile(dir / fileName));
        if (signature) into.signatures.push_back(known->readSignature(kRagDocSignature, name, *signature));
      } catch (const std::exception& error) {
        into.errors.push_back("rag/" + space + "/" + fileName + ": " + messageOf(error));
        into.gaps.unreadableDocuments[space].insert(fileNameToResourceName(fileName, ".md"));
      }
    }
  } catch (const std::exception& error) {
    into.errors.push_back("rag/" + space + "/: " + messageOf(error));
    into.gaps.unlistedSpaces.insert(space);
  }
  into.ragSpaces.push_back(std::move(scanned));
}

ScanResult scanAllResources(const DataFolder& data, const KnownSignatures* known) {
  // The data folder and each kind folder are resolved once for the whole scan.
  DataFolder folder = data.resolvedOnce();
  ScanResult scan;
  scanFlatKind<BlockFile>(
      folder, ResourceKind::Block, scan.blocks, scan,
      [](const fs::path& path) { return readBlockFile(path); }, known);
  scanFlatKind<ToolFile>(
      folder, ResourceKind::Tool, scan.tools, scan,
      [&](const fs::path& path) { return readToolFile(folder, path); }, known);
  scanFlatKind<ResponseFormatFile>(
      folder, ResourceKind::ResponseFormat, scan.responseFormats, scan,
      [&](const fs::path& path) { return readResponseFormatFile(folder, path); }, known);
  scanRag(folder, scan, known);
  scanImages(folder, scan);
  scanFlatKind<CsvFile>(
      folder, ResourceKind::Csv, scan.csvs, scan,
      [&](const fs::path& path) { return readCsvFile(folder, path); }, known);
  scanFlatKind<CompositionFile>(
      folder, ResourceKind::Composition, scan.compositions, scan,
      [](const fs::path& path) { return readCompositionFile(path); }, known,
      known && toolRowsStay(scan, *known));
  return scan;
}

}  // namespace korvella
