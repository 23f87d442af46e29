// The library images' services against a real data folder and a real migrated database: the
// bytes and size checked before anything is written, the extension, name and type taken from the
// picked file and its bytes, and the same bytes stored once.

#include "core/resources/image_services.hpp"
#include "core/files/image_signature.hpp"
#include "core/storage/queries.hpp"
#include "tests/core/support/resource_services_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvella {
namespace {

using test::gif;
using test::jpeg;
using test::png;

using ImageServicesTest = test::ResourceServicesTest;

TEST_F(ImageServicesTest, AnImageIsCheckedByItsBytesAndSizeBeforeAnythingIsWritten) {
  struct Case {
    const char* picked;
    std::string bytes;
    const char* refusal;
  };
  // The PNG signature takes 8 bytes, so the huge image is 8 bytes over the limit. The short one
  // breaks off inside the signature and therefore counts as no known format.
  const Case cases[] = {
      {"notes.png", "plain text", "\"notes.png\" is not a PNG, JPEG, GIF or WebP image"},
      {"renamed.jpg", png("x"), "\"renamed.jpg\" holds a PNG image, not JPEG"},
      {"anim.webp", gif("x"), "\"anim.webp\" holds a GIF image, not WebP"},
      {"short.png", "\x89PN", "\"short.png\" is not a PNG, JPEG, GIF or WebP image"},
      {"huge.png", png(std::string(MAX_IMAGE_BYTES, 'x')), "\"huge.png\" is over the 20 MB limit for images"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { addImage(core, {c.picked, "", c.bytes}); }), c.refusal) << c.picked;
  }
  // Files, rows and marks are all checked: a refusal that came after one of these steps would
  // leave its trace here.
  EXPECT_EQ(entries(ResourceKind::Image), 0u);
  EXPECT_TRUE(getImages(db()).empty());
  EXPECT_TRUE(marksAre({}));

  // A name without an extension takes the format of its bytes; the limit itself is allowed.
  std::string webp("RIFF\x10\0\0\0WEBPVP8 ", 16);
  // The stored name is a 36-character identifier followed by the extension, so cutting 36
  // characters leaves ".webp".
  EXPECT_EQ(addImage(core, {"sticker", "", webp}).imageResource["filename"].get<std::string>().substr(36),
            ".webp");
  EXPECT_EQ(addImage(core, {"photo", "", jpeg("x")}).imageResource["filename"].get<std::string>().substr(36),
            ".jpeg");
  // With the 8 signature bytes this comes to exactly the limit, which is still accepted.
  std::string largest = png(std::string(MAX_IMAGE_BYTES - 8, 'x'));
  EXPECT_FALSE(addImage(core, {"largest.png", "", largest}).deduplicated);
}

// The caller's type is whatever the page was told; the row takes the type of the stored file.
TEST_F(ImageServicesTest, AnImageTakesItsMimeTypeFromItsFileNotFromTheCaller) {
  struct Case {
    const char* name;
    const char* type;
    const char* stored;
    std::string (*format)(const std::string&);
  };
  const Case cases[] = {
      {"cat.png", "text/html", "image/png", png},
      {"photo.JPG", "", "image/jpeg", jpeg},
      {"anim.gif", "application/javascript", "image/gif", gif},
      {"noext", "text/html", "image/png", png},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The counter makes the bytes of each case differ. Without it the second PNG case would be
    // taken for a duplicate of the first and return that row, so its own type would never be
    // tested.
    AddImageResult image = addImage(core, {c.name, c.type, c.format("bytes " + std::to_string(n++))});
    EXPECT_EQ(image.imageResource["mime_type"], c.stored) << c.name;
    // The returned row and the one read back from the database are checked separately, so that
    // they cannot drift apart.
    EXPECT_EQ(getImageById(db(), id(image.imageResource))->at("mime_type"), c.stored) << c.name;
  }
}

TEST_F(ImageServicesTest, TheSameBytesAreStoredOnce) {
  AddImageResult first = addImage(core, {"cat.png", "image/png", png("same bytes")});
  // The first image leaves a mark for its file. Clearing it lets the last check show that the
  // second call wrote nothing and marked nothing.
  core.ignoreMarks().clearIgnoreSet();
  // The name says GIF while the bytes are PNG, which is refused for new bytes. Here it succeeds,
  // so known bytes are recognised before name and content are compared.
  AddImageResult second = addImage(core, {"other name.gif", "image/gif", png("same bytes")});
  EXPECT_FALSE(first.deduplicated);
  EXPECT_TRUE(second.deduplicated);
  // The whole row is the first one's: the second name and type are dropped, not merged in.
  EXPECT_EQ(second.imageResource, first.imageResource);
  EXPECT_EQ(second.url, "korvella-image:" + first.imageResource["filename"].get<std::string>());
  EXPECT_EQ(entries(ResourceKind::Image), 1u);
  EXPECT_EQ(getImages(db()).size(), 1u);
  EXPECT_TRUE(marksAre({}));
}

TEST_F(ImageServicesTest, AnImageTakesItsExtensionAndNameFromThePickedFile) {
  struct Case {
    const char* picked;
    const char* type;
    std::string (*format)(const std::string&);
    const char* extension;
    const char* name;
    const char* mime;
  };
  // The last dot separates name and extension, so "Chart.final.JPEG" gives "Chart.final" and a
  // lower-cased "jpeg". "photo." has nothing after its dot: it counts as having no extension,
  // keeps the dot in its name and takes "png" from its bytes.
  const Case cases[] = {
      {"diagram", "", png, "png", "diagram", "image/png"},
      {"Chart.final.JPEG", "image/jpeg", jpeg, "jpeg", "Chart.final", "image/jpeg"},
      {"photo.", "", png, "png", "photo.", "image/png"},
      {"anim.GIF", "", gif, "gif", "anim", "image/gif"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Two of the cases are PNG, and the running number keeps their bytes apart so that neither is
    // taken as a duplicate.
    std::string bytes = c.format("image " + std::to_string(n++));
    AddImageResult result = addImage(core, {c.picked, c.type, bytes});
    const Json& row = result.imageResource;
    std::string fileName = row["filename"];
    EXPECT_EQ(fileName.substr(36), std::string(".") + c.extension) << c.picked;
    EXPECT_EQ(row["name"], c.name) << c.picked;
    EXPECT_EQ(row["mime_type"], c.mime) << c.picked;
    EXPECT_EQ(row["size_bytes"], bytes.size());
    // A SHA-256 hash is 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(row["content_hash"].get<std::string>().size(), 64u);
    EXPECT_EQ(*getImageById(db(), id(row)), row);
    EXPECT_EQ(test::readBytes(dir(ResourceKind::Image) / fileName), bytes);
    // The new file must be marked under its final path, or its own change event would be handled
    // as an outside edit.
    EXPECT_TRUE(marksAre({dir(ResourceKind::Image) / fileName})) << c.picked;
  }
  // The bytes are a valid PNG, so the extension alone causes this refusal: a given extension is
  // not replaced by the format of the bytes.
  EXPECT_EQ(failure([&] {
              addImage(core, {"scan.tiff", "image/tiff", png("tiff bytes")});
            }),
            "Unsupported image type \"tiff\": use png, jpg, jpeg, gif or webp");
  // Four files for the four cases: the refused image added none.
  EXPECT_EQ(entries(ResourceKind::Image), 4u);
}

}  // namespace
}  // namespace korvella
