/*
 * Computes SHA-256 and SHA-384 digests of a byte string held in memory, in one call. Each public
 * function picks a rules type and its starting words and passes them to hash. That runs compress
 * over the full blocks in order, then over the padded tail, and cuts the digest from the final
 * state. The state is a local copy handed from block to block, so calls share nothing that
 * changes.
 */
#include "core/util/sha2.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace korvella {
namespace {

// SHA-256 and SHA-512 (of which SHA-384 is a truncation) differ only in their word, round
// constants, round count and shift amounts; the rest is one template.
struct Sha256Rules {
  using Word = std::uint32_t;
  // compress takes its round count from this array's size and uses the entries in order, so both
  // the number and the order of entries affect the digest.
  static constexpr std::array<Word, 64> kRound = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
  };
  // The big sigmas mix the working variables in each round, the small ones stretch the schedule.
  // The last term of a small sigma is a plain shift, not a rotation.
  static Word bigSigma0(Word x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
  static Word bigSigma1(Word x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
  static Word smallSigma0(Word x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
  static Word smallSigma1(Word x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
};

// The 64-bit word also doubles the sizes that hash derives from it: blocks of 128 bytes and a
// length field of 16.
struct Sha512Rules {
  using Word = std::uint64_t;
  static constexpr std::array<Word, 80> kRound = {
      0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
      0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
      0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
      0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
      0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
      0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
      0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
      0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
      0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
      0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
      0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
      0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
      0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
      0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
      0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
      0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
  };
  static Word bigSigma0(Word x) { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
  static Word bigSigma1(Word x) { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
  static Word smallSigma0(Word x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
  static Word smallSigma1(Word x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
};

template <typename Rules>
using State = std::array<typename Rules::Word, 8>;

// Folds one block into state in place. It reads exactly 16 words from block, so the caller must
// have that many bytes there.
template <typename Rules>
void compress(State<Rules>& state, const unsigned char* block) {
  using Word = typename Rules::Word;
  constexpr std::size_t kRounds = Rules::kRound.size();
  std::array<Word, kRounds> schedule;
  for (std::size_t t = 0; t < 16; ++t) {
    Word word = 0;
    // Builds the word from its most significant byte down, whatever the machine's byte order: 61
    // 62 63 80 becomes 0x61626380.
    for (std::size_t i = 0; i < sizeof(Word); ++i) word = (word << 8) | block[t * sizeof(Word) + i];
    schedule[t] = word;
  }
  // Each further word depends on earlier ones, as far back as 16 places, so they are filled in
  // ascending order. The sums are meant to wrap at the word size.
  for (std::size_t t = 16; t < kRounds; ++t) {
    schedule[t] = Rules::smallSigma1(schedule[t - 2]) + schedule[t - 7] +
                  Rules::smallSigma0(schedule[t - 15]) + schedule[t - 16];
  }
  // This binds copies, so state keeps its old words for the addition at the end.
  auto [a, b, c, d, e, f, g, h] = state;
  for (std::size_t t = 0; t < kRounds; ++t) {
    // Bit by bit, choose takes f where e is 1 and g where e is 0; majority takes the value that at
    // least two of a, b and c share.
    Word choose = (e & f) ^ (~e & g);
    Word majority = (a & b) ^ (a & c) ^ (b & c);
    Word t1 = h + Rules::bigSigma1(e) + choose + Rules::kRound[t] + schedule[t];
    Word t2 = Rules::bigSigma0(a) + majority;
    // The order matters: each variable takes its neighbour's old value before that neighbour is
    // overwritten, and t1 and t2 were computed from the values before the shift.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const State<Rules> worked = {a, b, c, d, e, f, g, h};
  // Adding the old state, rather than replacing it, chains each block to those before it.
  for (std::size_t i = 0; i < state.size(); ++i) state[i] += worked[i];
}

// The digest's first Size bytes: the state's words, big-endian.
template <std::size_t Size, typename Rules>
std::array<std::uint8_t, Size> hash(std::string_view bytes, State<Rules> state) {
  using Word = typename Rules::Word;
  // With 32-bit words a block is 64 bytes and the length field 8.
  constexpr std::size_t kBlock = 16 * sizeof(Word);
  constexpr std::size_t kLengthField = 2 * sizeof(Word);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t whole = bytes.size() - bytes.size() % kBlock;
  for (std::size_t offset = 0; offset < whole; offset += kBlock) compress<Rules>(state, data + offset);

  // The rest of the message, a 1 bit, zeros, and the message's length in bits at the very end
  // fill one last block, or two when the length no longer fits after the 1 bit.
  std::array<unsigned char, 2 * kBlock> tail{};
  // Always less than kBlock, so the 1 bit written after these bytes fits in the first block of
  // tail.
  std::size_t rest = bytes.size() - whole;
  std::copy_n(data + whole, rest, tail.begin());
  tail[rest] = 0x80;
  // For SHA-256, 55 leftover bytes make 55 + 1 + 8 = 64 and fit one block; 56 make 65 and need
  // two.
  std::size_t tailSize = rest + 1 + kLengthField <= kBlock ? kBlock : 2 * kBlock;
  // 64 bits of length suffice for both: no string in memory holds 2^61 bytes.
  std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  // Writes the length backwards from the last byte, which makes it big-endian. For three bytes the
  // count is 24, so the final byte is 0x18. In SHA-384's wider field the upper eight bytes stay
  // zero from the initialisation of tail.
  for (std::size_t i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (std::size_t offset = 0; offset < tailSize; offset += kBlock) {
    compress<Rules>(state, tail.data() + offset);
  }

  std::array<std::uint8_t, Size> digest{};
  for (std::size_t i = 0; i < Size; ++i) {
    // With 4-byte words, bytes 0 to 3 use shifts 24, 16, 8 and 0 of the first word, and byte 4
    // starts the next.
    std::size_t shift = 8 * (sizeof(Word) - 1 - i % sizeof(Word));
    digest[i] = static_cast<std::uint8_t>(state[i / sizeof(Word)] >> shift);
  }
  return digest;
}

}  // namespace

// Gives raw bytes, not hex text; 32 bytes use all eight words of the state.
std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  return hash<32, Sha256Rules>(bytes, {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c,
                                       0x1f83d9ab, 0x5be0cd19});
}

// The 48 bytes are the first six of the eight 64-bit words. The starting words belong to SHA-384
// alone, so the result is not the beginning of the same message's SHA-512 digest.
std::array<std::uint8_t, 48> sha384(std::string_view bytes) {
  return hash<48, Sha512Rules>(
      bytes, {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
              0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4});
}

}  // namespace korvella
