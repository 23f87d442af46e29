#pragma once
// What the HTTP client and its helper process (http_helper.hpp) say to each other over one
// stream socket: frames of a 4-byte length (little-endian, counting what follows), a kind byte,
// an 8-byte request id, then the kind's fields, each number fixed-size and each text
// length-prefixed, so bodies and header values cross byte for byte, whatever they hold.
//
//   Request  client -> helper  method, url, headers, body (or none), timeout, maxBodyBytes
//   Cancel   client -> helper  (the id only)
//   Answer   helper -> client  status, url, headers, body
//   Failure  helper -> client  whether it was a cancellation, the error's text
//
// Bound: a frame longer than kMaxFrameBytes is refused by the reader, which then stops: the
// stream is no longer trusted past it.

#include "core/model/http_client.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace korvella::http_wire {

enum class Kind : std::uint8_t { Request = 'R', Cancel = 'C', Answer = 'A', Failure = 'F' };

// Above any answer the client takes (its bodies are bounded far lower) and any request it sends.
constexpr std::uint32_t kMaxFrameBytes = 1u << 30;

struct Frame {
  Kind kind = Kind::Cancel;
  std::uint64_t id = 0;
  std::string fields;
};

std::string encodeRequest(const HttpRequest& request);
std::optional<HttpRequest> decodeRequest(std::string_view fields);
std::string encodeAnswer(const HttpResponse& response);
std::optional<HttpResponse> decodeAnswer(std::string_view fields);
// The failure as its text, and whether it was an AbortError.
std::string encodeFailure(std::exception_ptr error);
// An AbortError or an Error of the text sent; nullptr for fields that do not decode.
std::exception_ptr decodeFailure(std::string_view fields);

// Whether a frame of these fields is within kMaxFrameBytes.
inline bool fits(std::string_view fields) { return fields.size() <= kMaxFrameBytes - 9; }

// Writes the whole frame, retrying short writes; false once the socket fails (the peer gone).
// Never raises SIGPIPE.
bool writeFrame(int fd, Kind kind, std::uint64_t id, std::string_view fields);
// The next frame; nullopt at the end of the stream, on a read error, or for a frame that is too
// long or of no known kind.
std::optional<Frame> readFrame(int fd);

}  // namespace korvella::http_wire
