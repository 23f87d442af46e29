#include "core/files/file_io.hpp"

#include "core/util/error.hpp"

#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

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

std::string systemReason(int error) { return std::strerror(error); }

std::string randomSuffix() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw Error("Random number generator failed");
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

}  // namespace

std::string describeFailure(const std::string& what, const fs::path& path, const std::string& reason) {
  return what + " failed for \"" + path.string() + "\": " + reason;
}

std::string sanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid = 0;
    std::size_t length = validSequenceLength(bytes, i, invalid);
    if (length) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      i += invalid;
    }
  }
  return out;
}

std::string readBinaryFile(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw Error(describeFailure("Reading a file", path, "it is a folder"));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(describeFailure("Reading a file", path, systemReason(errno)));
  std::string bytes;
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(bytes.data(), size);
  } else {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad()) throw Error(describeFailure("Reading a file", path, systemReason(errno)));
  return bytes;
}

std::string readTextFile(const fs::path& path) {
  std::string bytes = readBinaryFile(path);
  std::string_view view(bytes);
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  return sanitizeUtf8(view);
}

void writeFileAtomic(const fs::path& path, std::string_view bytes, const fs::path& tempDir) {
  std::error_code ec;
  if (!fs::is_directory(path.parent_path(), ec)) {
    throw Error(describeFailure("Writing a file", path, "its folder does not exist"));
  }
  fs::create_directories(tempDir, ec);
  fs::path temp = tempDir / (path.filename().string() + "." + randomSuffix() + ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw Error(describeFailure("Writing a file", path, systemReason(errno)));
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      throw Error(describeFailure("Writing a file", path, systemReason(error)));
    }
    written += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename makes it the file's content.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    throw Error(describeFailure("Writing a file", path, systemReason(error)));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    throw Error(describeFailure("Writing a file", path, systemReason(error)));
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
  if (::unlink(path.c_str()) != 0) throw Error(describeFailure("Removing a file", path, systemReason(errno)));
}

std::vector<DirEntry> listDirectory(const fs::path& path) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) throw Error(describeFailure("Listing a folder", path, ec.message()));
  std::vector<DirEntry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw Error(describeFailure("Listing a folder", path, ec.message()));
    std::error_code statusError;
    auto status = it->status(statusError);
    entries.push_back({it->path().filename().string(), fs::is_regular_file(status), fs::is_directory(status)});
  }
  if (ec) throw Error(describeFailure("Listing a folder", path, ec.message()));
  return entries;
}

}  // namespace korvella::files
