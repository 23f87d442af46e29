/*
 * Covers library images from file name to page: type by extension, the prefixed reference, the
 * content hash, and the files in the images folder. A reference is resolved by cutting off the
 * prefix, reading the named file and returning its bytes as a base64 data URI, while other URLs
 * pass through untouched. The file tests run on a prepared data folder and place files beside and
 * outside the images folder, so that a name leading out of it would find something real.
 */
#include "core/files/image_file.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/data_folder_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using test::PreparedDataFolderTest;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

TEST(ImageTypes, TakeTheMimeTypeFromTheLowerCasedExtension) {
  struct Case {
    const char* fileName;
    const char* mime;
    bool image;
  };
  // The text after the last dot decides, so "picture.png.bak" is no image and "trailing." has an
  // empty extension.
  const Case cases[] = {
      {"a.png", "image/png", true},
      {"Photo.JPG", "image/jpeg", true},
      {"x.jpeg", "image/jpeg", true},
      {"anim.GiF", "image/gif", true},
      {"w.webp", "image/webp", true},
      {"scan.tiff", "application/octet-stream", false},
      {"README", "application/octet-stream", false},
      {"picture.png.bak", "application/octet-stream", false},
      {"vector.svg", "application/octet-stream", false},
      {"png", "image/png", true},  // a name without "." is its own extension
      {"trailing.", "application/octet-stream", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getImageMimeType(c.fileName), c.mime) << c.fileName;
    EXPECT_EQ(isImageFile(c.fileName), c.image) << c.fileName;
  }
  // The two tables must stay the same size: an extension added to one alone would be caught here.
  EXPECT_EQ(MIME_TYPES.size(), IMAGE_EXTENSIONS.size());
}

TEST(ImageReferences, CarryThePrefixBeforeTheFileName) {
  EXPECT_EQ(KORVELLA_IMAGE_PREFIX.size(), 15u);
  EXPECT_EQ(toKorvellaImageUrl("a b.png"), "korvella-image:a b.png");
  EXPECT_TRUE(isKorvellaImage("korvella-image:x.png"));
  // The prefix is matched with its exact letter case; a capital K makes it an ordinary URL.
  EXPECT_FALSE(isKorvellaImage("Korvella-image:x.png"));
  EXPECT_FALSE(isKorvellaImage("https://example.com/x.png"));
}

TEST(ImageHash, IsTheLowerCaseSha256) {
  EXPECT_EQ(computeImageHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(computeImageHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class ImageFileTest : public PreparedDataFolderTest {};

TEST_F(ImageFileTest, ResolvesALibraryImageToADataUri) {
  saveImageBytes(folder, "abc.png", "abc");
  // Three bytes fill one base64 group exactly, so "abc" gives YWJj without padding; the fourth
  // byte of "abcd" opens a new group and brings "==".
  EXPECT_EQ(resolveImageUrl(folder, "korvella-image:abc.png"), "data:image/png;base64,YWJj");
  saveImageBytes(folder, "abc.png", "abcd");  // read afresh each time
  EXPECT_EQ(resolveImageUrl(folder, "korvella-image:abc.png"), "data:image/png;base64,YWJjZA==");
  // Saving does not check the extension, and an unknown one still resolves, under the general
  // binary type.
  saveImageBytes(folder, "raw.bin", "abc");
  EXPECT_EQ(resolveImageUrl(folder, "korvella-image:raw.bin"), "data:application/octet-stream;base64,YWJj");
}

TEST_F(ImageFileTest, ReturnsOtherUrlsUnchanged) {
  for (const char* url :
       {"https://example.com/a.png", "http://x/y", "data:image/gif;base64,R0lG", "", "any text"}) {
    EXPECT_EQ(resolveImageUrl(folder, url), url);
  }
}

TEST_F(ImageFileTest, ResolvesUnsafeOrMissingReferencesAsNotFound) {
  // This file lies one level above the images folder, so "../secret.png" names something that
  // exists; only the check on the name can make it "not found".
  test::writeBytes(base() / "secret.png", "secret");
  test::writeBytes(base() / "blocks" / "b.png", "block");
  // The last name is built with its length to keep the NUL inside; as a plain C string it would
  // shrink to "a".
  for (const std::string& name :
       std::vector<std::string>{"", "missing.png", "../secret.png", "..", "/etc/passwd", "..\\secret.png",
                                "sub/b.png", std::string("a\0.png", 6)}) {
    EXPECT_THAT([&] { resolveImageUrl(folder, "korvella-image:" + name); },
                ::testing::ThrowsMessage<Error>(HasSubstr("Image not found: ")))
        << name;
  }
}

TEST_F(ImageFileTest, RefusesAnImageThatLinksOutside) {
  test::writeBytes(home.path() / "outside.png", "outside");
  // The link's own name is a plain one inside the images folder, so checking the name is not
  // enough: the refusal has to come from where the link leads.
  fs::create_symlink(home.path() / "outside.png", base() / "images" / "link.png");
  EXPECT_THROW(resolveImageUrl(folder, "korvella-image:link.png"), Error);
}

TEST_F(ImageFileTest, SavesListsAndDeletesImages) {
  // The length of 6 keeps the NUL in the data, so reading it back proves that bytes after it
  // survive. The name keeps its capitals on disk.
  fs::path path = saveImageBytes(folder, "Photo.JPG", std::string("\x89PNG\0\x01", 6));
  EXPECT_EQ(path, base() / "images" / "Photo.JPG");
  EXPECT_EQ(readImageBytes(folder, "Photo.JPG"), std::string("\x89PNG\0\x01", 6));
  saveImageBytes(folder, "b.gif", "g");
  test::writeBytes(base() / "images" / "notes.txt", "");
  fs::create_directories(base() / "images" / "folder.png");
  // The text file is left out for its extension and "folder.png" for being a folder. The order of
  // the list is not promised.
  EXPECT_THAT(listImageFiles(folder), UnorderedElementsAre("Photo.JPG", "b.gif"));
  EXPECT_EQ(deleteImageFile(folder, "b.gif"), base() / "images" / "b.gif");
  EXPECT_FALSE(fs::exists(base() / "images" / "b.gif"));
  EXPECT_THROW(deleteImageFile(folder, "b.gif"), Error);
  // The missing file checked below shows that the name is refused before anything is written.
  EXPECT_THROW(saveImageBytes(folder, "../x.png", "x"), Error);
  EXPECT_FALSE(fs::exists(base() / "x.png"));
}

// A missing folder is an error and not an empty list, and saving does not quietly create it again.
TEST_F(ImageFileTest, FailsToListAMissingImagesFolder) {
  fs::remove_all(base() / "images");
  EXPECT_THROW(listImageFiles(folder), Error);
  EXPECT_THROW(saveImageBytes(folder, "a.png", "x"), Error);
}

}  // namespace
}  // namespace korvella
