/*
 * Answers WebKit's requests for the page's scheme from the embedded table. A request arrives
 * through a static callback that recovers the server from its user data, is resolved to a file,
 * and ends in one response: the file, a 404 when nothing matches, or a 500 when its data cannot be
 * decompressed. Only HTML files carry the content policy.
 */
#include "src/page/page_scheme.hpp"

#include "config/app_config.hpp"
#include "src/app/startup_trace.hpp"

#include <webkit2/webkit2.h>

namespace korvella {

namespace {

void respond(WebKitURISchemeRequest* request, int status, const char* mimeType, std::string body,
             const std::string* contentPolicy) {
  gsize size = body.size();
  // The stream may be read after this function returns and body is destroyed, so it gets its own
  // copy, which the GBytes then owns and frees.
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // The type goes in the headers too: once headers are set, WebKit takes the type from them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mimeType);
  if (contentPolicy) soup_message_headers_append(headers, "Content-Security-Policy", contentPolicy->c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_response_set_content_type(response, mimeType);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the references made here; the request and the stream keep their own for as
  // long as they need them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

PageServer::PageServer(PageTable table, std::string contentPolicy)
    : table_(table), contentPolicy_(std::move(contentPolicy)) {}

void PageServer::registerOn(WebKitWebContext* context) {
  // The lambda captures nothing, so it converts to the C callback type; the server travels as user
  // data, and the null last argument means WebKit frees nothing.
  webkit_web_context_register_uri_scheme(
      context, config::kPageScheme,
      [](WebKitURISchemeRequest* request, gpointer self) { onRequest(request, self); }, this, nullptr);
}

void PageServer::onRequest(void* request, void* self) {
  static_cast<const PageServer*>(self)->serve(request);
}

void PageServer::serve(void* data) const {
  auto* request = static_cast<WebKitURISchemeRequest*>(data);
  auto path = pagePathOf(webkit_uri_scheme_request_get_uri(request));
  const PageFile* file = path ? findPageFile(table_, *path) : nullptr;
  if (file && startupTracing()) noteStartup(std::string("request ") + file->path);
  if (!file) {
    respond(request, 404, "text/plain", "Not found", nullptr);
    return;
  }
  try {
    bool document = std::string(file->mimeType) == "text/html";
    // Decompression runs while the arguments are evaluated, before respond starts, so a damaged
    // file reaches the catch with the request still unanswered.
    respond(request, 200, file->mimeType, readPageFile(*file), document ? &contentPolicy_ : nullptr);
  } catch (const std::exception& e) {
    respond(request, 500, "text/plain", e.what(), nullptr);
  }
}

}  // namespace korvella
