#include "core/storage/identifiers.hpp"

#include "core/util/error.hpp"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace korvella {

namespace {

// Random bytes fetched a page at a time: one generator call per identifier was a noticeable part
// of a first start that inserts tens of thousands of rows. Each thread keeps its own page.
class RandomPool {
 public:
  void take(unsigned char* out, std::size_t count) {
    if (used_ + count > page_.size()) refill();
    std::memcpy(out, page_.data() + used_, count);
    // A byte handed out is never handed out again.
    std::memset(page_.data() + used_, 0, count);
    used_ += count;
  }

 private:
  void refill() {
    if (RAND_bytes(page_.data(), static_cast<int>(page_.size())) != 1) {
      throw Error("Could not make a random identifier");
    }
    used_ = 0;
  }

  std::array<unsigned char, 4096> page_{};
  std::size_t used_ = page_.size();
};

}  // namespace

std::string uuid() {
  thread_local RandomPool pool;
  std::array<unsigned char, 16> bytes{};
  pool.take(bytes.data(), bytes.size());
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

std::string now() {
  using namespace std::chrono;
  auto milliseconds = floor<std::chrono::milliseconds>(system_clock::now());
  auto seconds = floor<std::chrono::seconds>(milliseconds);
  std::time_t time = system_clock::to_time_t(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>((milliseconds - seconds).count()));
  return text;
}

}  // namespace korvella
