#pragma once
// The services of library images. Bytes are stored once: adding bytes whose SHA-256 an image
// row holds already gives that image back and writes nothing. A new image is stored as
// "<uuid>.<extension>" in the images folder, then its row is inserted. Run on the core loop.

#include "core/util/json.hpp"

#include <string>

namespace korvella {

class CoreContext;

// A file as the page picked it.
struct PickedImage {
  std::string name;  // the picked file's name
  std::string type;  // the MIME type the web view reports; empty when it reports none
  std::string bytes;
};

struct AddImageResult {
  Json imageResource;  // the image row
  std::string url;     // the library reference of its file
  bool deduplicated = false;
};

// A file over MAX_IMAGE_BYTES, or whose bytes are no PNG, JPEG, GIF or WebP image, is refused
// before anything else. The extension is the text after the picked name's last ".", lower-cased,
// and must name the format of the bytes; a name without "." (or ending with one) takes the
// bytes' format. Only the extensions the data folder counts as images (png, jpg, jpeg, gif,
// webp) are taken: any other would be dropped at the next start while its file stayed behind.
// The image's name is the picked name less its last extension.
AddImageResult addImage(CoreContext& core, const PickedImage& file);
// Removes the file (a file already gone is no failure here), then the row.
void deleteImage(CoreContext& core, const std::string& id);

Json toJson(const AddImageResult& result);

}  // namespace korvella
