/*
 * Turns requests, answers and failures into flat byte strings and back, and moves them over a
 * socket as frames. A sender encodes the fields and passes them to writeFrame; the receiver takes
 * a frame from readFrame and picks the decoder by its kind. Nothing in the bytes names a field, so
 * each encoder and its decoder must handle the same fields in the same order. writeFrame sends
 * head and fields separately and takes no lock, so callers sharing a descriptor must write one
 * frame at a time.
 */
#include "core/model/http_wire.hpp"

#include "core/util/error.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace korvella::http_wire {
namespace {

class Writer {
 public:
  // Lowest byte first, by shifts, so the host's byte order plays no part: 258 becomes 02 01 and
  // six zero bytes.
  void number(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  void flag(bool value) { bytes_.push_back(value ? 1 : 0); }
  void text(std::string_view value) {
    number(value.size());
    bytes_.append(value);
  }
  void headers(const HttpHeaders& headers) {
    number(headers.size());
    for (const auto& [name, value] : headers) {
      text(name);
      text(value);
    }
  }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Every read checks what is left; the first short one makes the whole decode fail.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  // A short read gives 0 and leaves ok_ false for good, so decoders can read on without checks and
  // ask finished() once at the end.
  std::uint64_t number() {
    if (!take(8)) return 0;
    std::uint64_t value = 0;
    // take() has already moved at_ past the number, hence the - 8. The unsigned char cast keeps
    // bytes from 0x80 up from spreading their sign into the higher bits.
    for (int i = 0; i < 8; ++i)
      value |= std::uint64_t(static_cast<unsigned char>(bytes_[at_ - 8 + i])) << (8 * i);
    return value;
  }
  bool flag() { return take(1) && bytes_[at_ - 1] != 0; }
  std::string text() {
    std::uint64_t size = number();
    // Compares with what is left instead of adding size to at_, a sum that a huge size could wrap.
    if (!ok_ || size > bytes_.size() - at_) {
      ok_ = false;
      return {};
    }
    at_ += size;
    return std::string(bytes_.substr(at_ - size, size));
  }
  HttpHeaders headers() {
    HttpHeaders headers;
    std::uint64_t count = number();
    // Each header takes at least 16 bytes: a count beyond that is a broken frame.
    if (count > (bytes_.size() - at_) / 16) ok_ = false;
    // With 40 bytes left, a count of 3 has already failed (40 / 16 = 2) and the loop never runs;
    // otherwise it stops at the first text that falls short.
    for (std::uint64_t i = 0; ok_ && i < count; ++i) {
      std::string name = text();
      std::string value = text();
      headers.emplace_back(std::move(name), std::move(value));
    }
    return headers;
  }
  // Leftover bytes fail the decode as well as missing ones.
  bool finished() const { return ok_ && at_ == bytes_.size(); }

 private:
  bool take(std::size_t size) {
    if (!ok_ || size > bytes_.size() - at_) {
      ok_ = false;
      return false;
    }
    at_ += size;
    return true;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool readAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    // 0 is the end of the stream; even midway through a frame it counts as failure.
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool knownKind(char kind) {
  return kind == char(Kind::Request) || kind == char(Kind::Cancel) || kind == char(Kind::Answer) ||
         kind == char(Kind::Failure);
}

}  // namespace

std::string encodeRequest(const HttpRequest& request) {
  Writer out;
  out.text(request.method);
  out.text(request.url);
  out.headers(request.headers);
  // The flag tells an empty body from none; the text follows in both cases, so the later fields
  // keep their place.
  out.flag(request.body.has_value());
  out.text(request.body.value_or(""));
  out.number(static_cast<std::uint64_t>(request.timeout.count()));
  out.number(request.maxBodyBytes);
  return out.take();
}

std::optional<HttpRequest> decodeRequest(std::string_view fields) {
  Reader in(fields);
  HttpRequest request;
  request.method = in.text();
  request.url = in.text();
  request.headers = in.headers();
  bool hasBody = in.flag();
  std::string body = in.text();
  if (hasBody) request.body = std::move(body);
  request.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(in.number()));
  request.maxBodyBytes = static_cast<std::size_t>(in.number());
  if (!in.finished()) return std::nullopt;
  return request;
}

std::string encodeAnswer(const HttpResponse& response) {
  Writer out;
  out.number(static_cast<std::uint64_t>(response.status));
  out.text(response.url);
  out.headers(response.headers);
  out.text(response.body);
  return out.take();
}

std::optional<HttpResponse> decodeAnswer(std::string_view fields) {
  Reader in(fields);
  HttpResponse response;
  response.status = static_cast<long>(in.number());
  response.url = in.text();
  response.headers = in.headers();
  response.body = in.text();
  if (!in.finished()) return std::nullopt;
  return response;
}

// The error must not be null, as it is rethrown to learn its type. Anything but an AbortError
// arrives as a plain Error.
std::string encodeFailure(std::exception_ptr error) {
  bool aborted = false;
  try {
    std::rethrow_exception(error);
  } catch (const AbortError&) {
    aborted = true;
  } catch (...) {
  }
  Writer out;
  out.flag(aborted);
  out.text(errorText(error));
  return out.take();
}

std::exception_ptr decodeFailure(std::string_view fields) {
  Reader in(fields);
  bool aborted = in.flag();
  std::string text = in.text();
  if (!in.finished()) return nullptr;
  return aborted ? std::make_exception_ptr(AbortError(text)) : std::make_exception_ptr(Error(text));
}

bool writeFrame(int fd, Kind kind, std::uint64_t id, std::string_view fields) {
  // Counts kind, id and fields but not itself: 20 bytes of fields give 29, and 33 bytes on the
  // socket.
  const std::uint64_t length = 1 + 8 + fields.size();
  // Refused before the first byte goes out, so the stream stays usable for the next frame.
  if (length > kMaxFrameBytes) return false;
  char head[13];
  for (int i = 0; i < 4; ++i) head[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  head[4] = static_cast<char>(kind);
  for (int i = 0; i < 8; ++i) head[5 + i] = static_cast<char>((id >> (8 * i)) & 0xFF);
  return writeAll(fd, head, sizeof head) && writeAll(fd, fields.data(), fields.size());
}

std::optional<Frame> readFrame(int fd) {
  char head[13];
  if (!readAll(fd, head, sizeof head)) return std::nullopt;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= std::uint32_t(static_cast<unsigned char>(head[i])) << (8 * i);
  // The lower bound keeps length - 9 below from wrapping; exactly 9 is a frame without fields,
  // such as a Cancel.
  if (length < 9 || length > kMaxFrameBytes || !knownKind(head[4])) return std::nullopt;
  Frame frame;
  frame.kind = static_cast<Kind>(head[4]);
  for (int i = 0; i < 8; ++i) frame.id |= std::uint64_t(static_cast<unsigned char>(head[5 + i])) << (8 * i);
  frame.fields.resize(length - 9);
  if (!readAll(fd, frame.fields.data(), frame.fields.size())) return std::nullopt;
  return frame;
}

}  // namespace korvella::http_wire
