#pragma once
// Serves the embedded page under the private scheme "korvella" (korvella://app/...): each file
// decompressed on request with its MIME type, HTML documents with the content-security policy
// as a response header, anything else not found. The scheme is deliberately not registered as
// local: a local scheme fails the page's crossorigin module script.

#include "src/page/page_files.hpp"

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace korvella {

class PageServer {
 public:
  PageServer(PageTable table, std::string contentPolicy);
  // Registers the scheme on context; the server must outlive it.
  void registerOn(WebKitWebContext* context);

 private:
  static void onRequest(void* request, void* self);
  void serve(void* request) const;

  PageTable table_;
  std::string contentPolicy_;
};

}  // namespace korvella
