#pragma once
// Reading and writing the data folder's files. Text is UTF-8: a leading byte-order mark is
// dropped and invalid sequences read as U+FFFD. Every write goes to a temporary file in the data
// folder's ".tmp" folder (which no watcher rule classifies) and is renamed into place, so a crash
// never leaves a half-written file and a failed write never truncates the old one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace korvella::files {

// Replaces invalid UTF-8 by U+FFFD (one per maximal invalid subpart, as browsers decode).
std::string sanitizeUtf8(std::string_view bytes);
// The same, giving valid text back as it came, without a copy.
std::string sanitizeUtf8(std::string&& bytes);
// Where the first invalid UTF-8 sequence at or after from begins, or npos.
std::size_t firstInvalidUtf8(std::string_view bytes, std::size_t from = 0);

// The largest text file the core reads or writes (32 MiB). No real block, schema, document,
// table or composition comes near it; a larger one would stall start-up and every re-read, so
// it is refused as unreadable, with its name, and the rest of the folder loads as usual.
inline constexpr std::size_t MAX_TEXT_FILE_BYTES = 32u << 20;
// "it is larger than 32 MB", the reason given for a file or text above MAX_TEXT_FILE_BYTES.
std::string tooLargeReason();

// The whole file as text, BOM dropped, invalid UTF-8 as U+FFFD. Throws Error when unreadable or
// larger than MAX_TEXT_FILE_BYTES (checked before anything is read).
std::string readTextFile(const std::filesystem::path& path);
// The whole file's bytes. Throws Error when unreadable or not a regular file (a folder, a pipe).
std::string readBinaryFile(const std::filesystem::path& path);

// Writes bytes to path through a temporary file in tempDir and a rename. The target's folder
// must exist (writers create no folders); tempDir is created when missing and must be a real
// folder, not a link. A replaced file keeps its mode. Throws Error on failure, leaving any old
// file whole; bytes above MAX_TEXT_FILE_BYTES are refused before anything is written. Callers inside the data
// folder use DataFolder::writeFile, which checks the paths.
void writeFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                     const std::filesystem::path& tempDir);

bool exists(const std::filesystem::path& path);
bool isDirectory(const std::filesystem::path& path);
// Removes a file (a link itself, not its target); throws Error when it is missing, is a folder or
// cannot be removed.
void removeFile(const std::filesystem::path& path);

// What stat gives for an entry (symbolic links followed).
struct EntryStatus {
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t inode = 0;
  std::int64_t ctimeNs = 0;
};
struct DirEntry {
  std::string name;
  bool isFile = false;
  bool isDirectory = false;
  // For an entry that is neither (a named pipe, a device, a socket, a link into a loop or to
  // nothing), why it cannot be read: "it is not a regular file" or the system's reason.
  std::string problem;
  // False only when the listing itself says the entry is not a symbolic link.
  bool mayBeLink = true;
  // Set when stat succeeded: taken once at the listing, so a reader of many files need not ask again.
  std::optional<EntryStatus> status;
};
// The entries of a folder, not recursive, in the order the file system lists them. Throws Error.
std::vector<DirEntry> listDirectory(const std::filesystem::path& path);

// Why a call on a path failed: in this application's words where the name is the cause (too long
// for the file system, or holding a character it does not take), else the system's own text.
// nameCall marks calls that take the name itself (open, create, rename), where EINVAL means a
// name that the file system refuses.
std::string systemReason(int error, bool nameCall = false);
std::string systemReason(const std::error_code& error, bool nameCall = false);

// "<what> failed: <reason>" texts of the file service, with the path shown.
std::string describeFailure(const std::string& what, const std::filesystem::path& path,
                            const std::string& reason);

}  // namespace korvella::files
