/*
 * Compares `sha256` and `sha384` with fixed digests written as hex text. One test uses well-known
 * messages, the other uses generated messages whose lengths sit on both sides of the points where
 * padding or a new block begins. Both functions run on every message, so a length chosen for one
 * block size also exercises the other.
 */
#include "core/util/sha2.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvella {
namespace {

// Writes each byte as two lower-case digits, high half first, so 0xe3 becomes "e3". `N` comes from
// the digest type, which lets one function serve the 32 bytes of SHA-256 (64 digits) and the 48 of
// SHA-384 (96 digits). The expected texts must be lower case too, since they are compared
// character by character.
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& digest) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

// Bytes of every value, so a byte taken as a signed char shows.
std::string varied(std::size_t size) {
  std::string bytes(size, '\0');
  // The cast keeps the low eight bits: the first bytes are 7, 138 and 13 (269 - 256). As 131 is
  // odd, no value repeats within 256 bytes, so a swapped or skipped byte changes the message.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  return bytes;
}

TEST(Sha2, GivesTheNistDigests) {
  struct Case {
    std::string message;
    const char* sha256;
    const char* sha384;
  };
  // The empty message is padding alone. The 56-byte and 112-byte texts are the shortest whose
  // padding spills into a second block, for SHA-256 and SHA-384 respectively. The million letters
  // fill exactly 15625 blocks of 64 bytes, but leave 64 bytes over in blocks of 128.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
       "mnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
  };
  for (const auto& c : cases) {
    // The size labels a failure, because printing the message itself could mean a million letters.
    EXPECT_EQ(hex(sha256(c.message)), c.sha256) << c.message.size();
    EXPECT_EQ(hex(sha384(c.message)), c.sha384) << c.message.size();
  }
}

TEST(Sha2, PadsEveryLengthAroundTheBlockBoundaries) {
  // SHA-256's blocks are 64 bytes and its padding takes a block of its own from 56 bytes left
  // over on; SHA-384's are 128 and 112.
  struct Case {
    std::size_t size;
    const char* sha256;
    const char* sha384;
  };
  // SHA-256 adds one marker byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one block, 56
  // does not. SHA-384 has a 16-byte length, so 111 + 1 + 16 = 128 fits and 112 does not. The sizes
  // 119 and 120 repeat the first edge after one full block (64 + 55, 64 + 56), and 239 and 240
  // repeat the second (128 + 111, 128 + 112).
  const Case cases[] = {
      {55, "16ed9c4697ca11d5f6fb25ea7900252dd4cb97215d7f6d0b2bb3e2a86ac0ec72",
       "90b2858b3e9b810c641926affbdc5069fa1db9d0d610867012a96ab84b639eb3c14a66fb60b2c43944d33c5549365164"},
      {56, "939ada93b2fe1e9c596d767bb408567c83e253667f0b25e5be8e16f35f2cbac9",
       "449d22a9377846f8f4861dff3a92f2cf71ac204d5a0973150fc2c223d5ac477ea0b1b6397ed1d86d4bcf33f2ce9ad704"},
      {63, "6073f83b09ae82016cdbe24c18996c48f0eaa08ca675d0f6b90b807fc29e0149",
       "42a7511ddbdaf1c5c52e7d5c1191b19181e486e5305fd587ac7300fab673e87a3f27138ed06f35fc48ea0414f1550ca2"},
      {64, "b337ba9b0c69c391364e985fdcb23a889887e59800832c92fbfa22b8a3c40304",
       "b5669d49e2e1e533842e8af4404c16622fc4db80c60c8c47ed0a621d67deea19d7e58ce45ae84c72c4a01ea11cadc060"},
      {65, "9d6a3fb113b586b4ab97bc11c993a27bd9b7bbcb756e0646083dc47a679600e6",
       "2fbb19cc2966c278615a39906a507ef63169750dd2c2940be70e950fe87f6057e1f4d4b70222944dc34eaed3c32981fd"},
      {111, "2d9743c1caad343dbb42d591b307dcad9879a9568fa2adf98894dbb62b4a096a",
       "1781803f5eae5c92428e8434c233bcb714485867e29563ebcb21da62c0c0dd95495d3ba2d0d658120a7cad7cbf4b293d"},
      {112, "ecf2bd67b292d09ff421b2f279b9f9525c17b8bbd71711dba7fae1fab799c791",
       "0dd0c03d92bf4c9f7fafd0d5e0b664c38c8bb477750cafa97208b8501a0d6291e6f7770b068160e2f477548207e2d3e2"},
      {119, "9773fbac8194c3d789af101b49b6a26073076895ef6e0f658432849dd477a43f",
       "cdcb254cdca3e1d287c5b3042c01d918d41752462347fe893316863b71065c68108877152e8ef35a1c5dbaaf83331eee"},
      {120, "070a538f085dd94821d4dc197c5c8b791051891d4fa2a1bf25d3c275236676f7",
       "f112b1572fab5d0bf10a132bd96c2a94e32c4f06ad7331581901ae04bb73efe9a3ce534ade9764a4f1c1df66a0274b8b"},
      {127, "5072b7a9a4cda7f6d80f1eff09b8b9653201dba22319daf32c6c05339d57f483",
       "78e38fc5089d417d9998337c41a3127367fe218782888d242577e8844b7359af719204eb1e3a60d26cf27503b6b25540"},
      {128, "485a94e53eba9717a5d8b7b4489cad92a752f1c5722e7dfd29dd164b7c438d11",
       "3b3d876d25f23f11905b5e8f66e7c67ed55a81a1aafff412208f36fe34dc635c60e7a2a63284e514c3c4a274c9949fdf"},
      {129, "72b63785704123441e7405a2620b859d1f107604ef5882e2674e82cc40d173a6",
       "bf20e399b59a0961b2feed77173999e36525cddad55845d63d29d7fc4027a82c31b0a8e6447f7860da4a528bd8d47733"},
      {239, "03cc549a1b0a09af3bacaaa9f115452300d6fd7eca099f2c4ca50c6b8caa3cf5",
       "122e4d91e894dc01cce4da69eb7736388226823b564277efec8c4ad5ab621e0e9814d11d75d604b4a1d458cb7a1cfc24"},
      {240, "e9cbd1e2cfd9f90dd2272d9bf459cebe02f6abffb15edac328d21e051853548a",
       "b3ac3f09934483fa66fe15551023c294f7e39ade341d59d2be53016846758d9ee05b80d3b893c01021cbaa77531d8476"},
  };
  for (const auto& c : cases) {
    // Must stay the same formula as the one behind the digests above; changing `varied`
    // invalidates the whole table.
    std::string message = varied(c.size);
    EXPECT_EQ(hex(sha256(message)), c.sha256) << c.size;
    EXPECT_EQ(hex(sha384(message)), c.sha384) << c.size;
  }
}

}  // namespace
}  // namespace korvella
