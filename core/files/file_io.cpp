#include "core/files/file_io.hpp"

#include "core/util/error.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace korvella::files {
namespace fs = std::filesystem;

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not valid. Follows the WHATWG
// decoder, so one U+FFFD stands for each maximal invalid subpart.
std::size_t validSequenceLength(std::string_view text, std::size_t i, std::size_t& invalidLength) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  invalidLength = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= text.size()) {
      invalidLength = k;
      return 0;
    }
    unsigned char c = byte(i + k);
    if (c < lower || c > upper) {
      invalidLength = k;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return need + 1;
}

std::string randomSuffix() {
  unsigned char bytes[8];
  arc4random_buf(bytes, sizeof bytes);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

}  // namespace

std::string systemReason(int error, bool nameCall) {
  if (error == ENAMETOOLONG) return "the name is too long for the file system";
  if (error == EILSEQ || (nameCall && error == EINVAL)) return "the file system does not accept this name";
  return std::strerror(error);
}

std::string systemReason(const std::error_code& error, bool nameCall) {
  bool errnoValue = error.category() == std::generic_category() || error.category() == std::system_category();
  return errnoValue ? systemReason(error.value(), nameCall) : error.message();
}

std::string describeFailure(const std::string& what, const fs::path& path, const std::string& reason) {
  return what + " failed for \"" + path.string() + "\": " + reason;
}

std::size_t firstInvalidUtf8(std::string_view bytes, std::size_t from) {
  std::size_t i = from;
  while (i < bytes.size()) {
    // Runs of ASCII are the common case; step over them eight bytes at a time.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t invalid = 0;
    std::size_t length = validSequenceLength(bytes, i, invalid);
    if (!length) return i;
    i += length;
  }
  return std::string_view::npos;
}

std::string sanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t done = 0;
  for (std::size_t bad = firstInvalidUtf8(bytes, 0); bad != std::string_view::npos;
       bad = firstInvalidUtf8(bytes, done)) {
    out.append(bytes.substr(done, bad - done));
    out += kReplacement;
    std::size_t invalid = 0;
    validSequenceLength(bytes, bad, invalid);
    done = bad + invalid;
  }
  out.append(bytes.substr(done));
  return out;
}

std::string sanitizeUtf8(std::string&& bytes) {
  if (firstInvalidUtf8(bytes, 0) == std::string_view::npos) return std::move(bytes);
  return sanitizeUtf8(std::string_view(bytes));
}

namespace {

// Closes a file descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (a failed close can mean lost data).
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string readFailure(const fs::path& path, const std::string& reason) {
  return describeFailure("Reading a file", path, reason);
}

std::string writeFailure(const fs::path& path, const std::string& reason) {
  return describeFailure("Writing a file", path, reason);
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error(writeFailure(path, systemReason(errno)));
    written += static_cast<std::size_t>(n);
  }
}

// A new file takes the usual mode; a replaced one keeps its own.
void keepMode(int fd, const fs::path& path) {
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
}

void checkTempDir(const fs::path& tempDir, const fs::path& path) {
  std::error_code ec;
  fs::create_directories(tempDir, ec);
  // A linked temporary folder could put the staged bytes anywhere on the disk.
  auto status = fs::symlink_status(tempDir, ec);
  if (ec || !fs::is_directory(status)) {
    throw Error(
        writeFailure(path, "the folder for temporary files \"" + tempDir.string() + "\" is not usable"));
  }
}

}  // namespace

std::string tooLargeReason() {
  return "it is larger than " + std::to_string(MAX_TEXT_FILE_BYTES >> 20) + " MB";
}

namespace {

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::string readRegularFile(const fs::path& path, std::size_t limit) {
  // Non-blocking, so that a named pipe cannot hold the core loop; only regular files are read.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) throw Error(readFailure(path, systemReason(errno, true)));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw Error(readFailure(path, systemReason(errno)));
  if (S_ISDIR(info.st_mode)) throw Error(readFailure(path, "it is a folder"));
  if (!S_ISREG(info.st_mode)) throw Error(readFailure(path, "it is not a regular file"));
  if (static_cast<std::uintmax_t>(info.st_size) > limit) throw Error(readFailure(path, tooLargeReason()));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error(readFailure(path, systemReason(errno)));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read.
    if (bytes.size() > limit) throw Error(readFailure(path, tooLargeReason()));
  }
  return bytes;
}

}  // namespace

std::string readBinaryFile(const fs::path& path) {
  return readRegularFile(path, std::numeric_limits<std::size_t>::max());
}

std::string readTextFile(const fs::path& path) {
  std::string bytes = readRegularFile(path, MAX_TEXT_FILE_BYTES);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  // Valid text, the common case, is returned without a second copy.
  if (firstInvalidUtf8(bytes, 0) == std::string::npos) return bytes;
  return sanitizeUtf8(bytes);
}

void writeFileAtomic(const fs::path& path, std::string_view bytes, const fs::path& tempDir) {
  std::error_code ec;
  if (!fs::is_directory(path.parent_path(), ec)) throw Error(writeFailure(path, "its folder does not exist"));
  if (fs::is_directory(path, ec)) throw Error(writeFailure(path, "it is a folder"));
  if (bytes.size() > MAX_TEXT_FILE_BYTES) throw Error(writeFailure(path, tooLargeReason()));
  checkTempDir(tempDir, path);
  // A short name of its own, so that a long target name cannot make it too long.
  fs::path temp = tempDir / ("write-" + randomSuffix() + ".tmp");
  FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw Error(writeFailure(path, systemReason(errno, true)));
  try {
    writeAll(fd.get(), bytes, path);
    keepMode(fd.get(), path);
    // The data must be on disk before the rename makes it the file's content.
    if (::fsync(fd.get()) != 0 || !fd.close()) throw Error(writeFailure(path, systemReason(errno)));
    if (::rename(temp.c_str(), path.c_str()) != 0) throw Error(writeFailure(path, systemReason(errno, true)));
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

bool exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool isDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

void removeFile(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    throw Error(describeFailure("Removing a file", path, "it is a folder"));
  }
  if (::unlink(path.c_str()) != 0) throw Error(describeFailure("Removing a file", path, systemReason(errno)));
}

std::vector<DirEntry> listDirectory(const fs::path& path) {
  // Each entry's status is taken relative to the open folder: no walk of the whole path per entry,
  // which at 10,000 files is most of a listing's time.
  int folderFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) throw Error(describeFailure("Listing a folder", path, systemReason(errno)));
  DIR* dir = ::fdopendir(folderFd);
  if (!dir) {
    int error = errno;
    ::close(folderFd);
    throw Error(describeFailure("Listing a folder", path, systemReason(error)));
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(dir);
    if (!item) {
      if (errno != 0) throw Error(describeFailure("Listing a folder", path, systemReason(errno)));
      break;
    }
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    // One stat per entry, links followed (what directory_entry::status does), kept for the caller.
    DirEntry entry;
    entry.name = name;
    struct stat status {};
    if (::fstatat(folderFd, item->d_name, &status, 0) != 0) {
      entry.problem = std::error_code(errno, std::generic_category()).message();
    } else {
      entry.isFile = S_ISREG(status.st_mode);
      entry.isDirectory = S_ISDIR(status.st_mode);
      entry.status = EntryStatus{static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_mtim),
                                 static_cast<std::int64_t>(status.st_ino), nanoseconds(status.st_ctim)};
      if (!entry.isFile && !entry.isDirectory) entry.problem = "it is not a regular file";
    }
    // The type the listing gives (d_type) where it gives one; asked of the system otherwise.
    if (item->d_type != DT_UNKNOWN) {
      entry.mayBeLink = item->d_type == DT_LNK;
    } else {
      struct stat link {};
      entry.mayBeLink =
          ::fstatat(folderFd, item->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(link.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace korvella::files
