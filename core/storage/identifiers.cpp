#include "core/storage/identifiers.hpp"

#include "core/util/time_text.hpp"

#include <array>
#include <cstdlib>
#include <cstring>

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
  // glibc's arc4random_buf cannot fail: without randomness from the kernel it ends the process.
  void refill() {
    arc4random_buf(page_.data(), page_.size());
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

std::string now() { return currentTimeText(); }

}  // namespace korvella
