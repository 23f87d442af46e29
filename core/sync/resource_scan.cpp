#include "core/sync/resource_scan.hpp"

#include "core/files/file_io.hpp"
#include "core/files/image_file.hpp"
#include "core/files/rag_space_dir.hpp"

#include <exception>
#include <functional>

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
void warnAboutSkippedEntries(const fs::path& dir, const std::string& prefix, ScanResult& scan,
                             const Matches& matches, const Keep& keep) {
  std::vector<files::DirEntry> entries;
  try {
    entries = files::listDirectory(dir);
  } catch (const std::exception&) {
    return;  // the listing itself failed and is reported as such
  }
  for (const auto& entry : entries) {
    if (entry.problem.empty() || !matches(entry.name)) continue;
    scan.errors.push_back(prefix + entry.name + ": skipped: " + entry.problem);
    keep(entry.name);
  }
}

// Reads one flat kind: each matching file with its reader; a failed read is an error and a gap
// for that name, a failed listing an error and a gap for the whole kind.
template <typename Record>
void scanFlatKind(const DataFolder& folder, ResourceKind kind, std::vector<Record>& into, ScanResult& scan,
                  const std::function<Record(const fs::path&)>& read) {
  std::string prefix = resourceFolderName(kind);
  std::vector<std::string> fileNames;
  fs::path dir;
  try {
    dir = folder.getResourceDir(kind);
    fileNames = listKindFiles(folder, kind);
  } catch (const std::exception& error) {
    scan.errors.push_back(prefix + "/: " + messageOf(error));
    scan.gaps.unlistedKinds.insert(kind);
    return;
  }
  std::string extension = kindFileExtension(kind);
  warnAboutSkippedEntries(
      dir, prefix + "/", scan, [&](const std::string& name) { return hasExtension(name, extension); },
      [&](const std::string& name) {
        scan.gaps.unreadable[kind].insert(fileNameToResourceName(name, extension));
      });
  for (const std::string& fileName : fileNames) {
    try {
      into.push_back(read(dir / fileName));
    } catch (const std::exception& error) {
      scan.errors.push_back(prefix + "/" + fileName + ": " + messageOf(error));
      scan.gaps.unreadable[kind].insert(fileNameToResourceName(fileName, kindFileExtension(kind)));
    }
  }
}

void scanRag(const DataFolder& folder, ScanResult& scan) {
  std::vector<std::string> spaces;
  try {
    spaces = listRagSpaceDirs(folder);
  } catch (const std::exception& error) {
    scan.errors.push_back("rag/: " + messageOf(error));
    scan.gaps.unlistedKinds.insert(ResourceKind::Rag);
    return;
  }
  for (const std::string& space : spaces) scanRagSpace(folder, space, scan);
}

void scanImages(const DataFolder& folder, ScanResult& scan) {
  try {
    warnAboutSkippedEntries(
        getImagesDir(folder), "images/", scan, [](const std::string& name) { return isImageFile(name); },
        [&](const std::string& name) { scan.gaps.unreadable[ResourceKind::Image].insert(name); });
    for (std::string& fileName : listImageFiles(folder)) {
      std::string mime = getImageMimeType(fileName);
      scan.images.push_back({std::move(fileName), std::move(mime)});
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

void scanRagSpace(const DataFolder& folder, const std::string& space, ScanResult& into) {
  RagSpaceScan scanned{space, {}};
  try {
    std::vector<std::string> fileNames = listRagDocFiles(folder, space);
    fs::path dir = folder.getResourceDir(ResourceKind::Rag) / space;
    warnAboutSkippedEntries(
        dir, "rag/" + space + "/", into, [](const std::string& name) { return hasExtension(name, ".md"); },
        [&](const std::string& name) {
          into.gaps.unreadableDocuments[space].insert(fileNameToResourceName(name, ".md"));
        });
    for (const std::string& fileName : fileNames) {
      try {
        folder.checkInside(dir / fileName);
        scanned.documents.push_back(readRagDocFile(dir / fileName));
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

ScanResult scanAllResources(const DataFolder& folder) {
  ScanResult scan;
  // The block and composition readers take a bare path: check it first, so that a link out of
  // the data folder is an unreadable file like any other.
  scanFlatKind<BlockFile>(folder, ResourceKind::Block, scan.blocks, scan, [&](const fs::path& path) {
    folder.checkInside(path);
    return readBlockFile(path);
  });
  scanFlatKind<ToolFile>(folder, ResourceKind::Tool, scan.tools, scan,
                         [&](const fs::path& path) { return readToolFile(folder, path); });
  scanFlatKind<ResponseFormatFile>(
      folder, ResourceKind::ResponseFormat, scan.responseFormats, scan,
      [&](const fs::path& path) { return readResponseFormatFile(folder, path); });
  scanRag(folder, scan);
  scanImages(folder, scan);
  scanFlatKind<CsvFile>(folder, ResourceKind::Csv, scan.csvs, scan,
                        [&](const fs::path& path) { return readCsvFile(folder, path); });
  scanFlatKind<CompositionFile>(folder, ResourceKind::Composition, scan.compositions, scan,
                                [&](const fs::path& path) {
                                  folder.checkInside(path);
                                  return readCompositionFile(path);
                                });
  return scan;
}

}  // namespace korvella
