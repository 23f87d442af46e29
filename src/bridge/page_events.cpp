/*
 * Carries host events into the page. PageEventSink turns the payload into text on the emitting
 * thread and posts it to the GTK thread, where PageEvents starts an asynchronous script call whose
 * outcome arrives later in delivered.
 */
#include "src/bridge/page_events.hpp"

#include "core/files/file_io.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>

namespace korvella {

namespace {

// The names name and payload are the keys of the dictionary built in deliver, so both places must
// change together.
constexpr const char* kDeliverEvent = R"js(
const handler = window.__korvellaEvent;
if (typeof handler === "function") handler(name, JSON.parse(payload));
)js";

// A failed call is only logged, never retried or reported to the emitter. Both the error and the
// returned value belong to this callback and are released here.
void delivered(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error) {
    std::fprintf(stderr, "Korvella: an event did not reach the page: %s\n", error->message);
    g_error_free(error);
  }
  if (value) g_object_unref(value);
}

}  // namespace

bool isOnOrigin(const char* uri, const std::string& origin) {
  if (!uri) return false;
  std::string text(uri);
  if (text.compare(0, origin.size(), origin) != 0) return false;
  return text.size() == origin.size() || text[origin.size()] == '/';
}

PageEvents::PageEvents(WebKitWebView* view, std::string pageOrigin)
    : view_(view), pageOrigin_(std::move(pageOrigin)) {}

void PageEvents::deliver(const std::string& name, const std::string& payloadJson) {
  // Tested at delivery, since the view may have navigated after the event was emitted.
  if (!isOnOrigin(webkit_web_view_get_uri(view_), pageOrigin_)) return;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payloadJson.c_str()));
  webkit_web_view_call_async_javascript_function(view_, kDeliverEvent, -1, g_variant_builder_end(&arguments),
                                                 nullptr, nullptr, nullptr, delivered, nullptr);
}

void PageEventSink::emit(const std::string& name, const Json& payload) {
  // Serialised here, on the emitting thread; only text crosses to the GTK thread. GVariant
  // strings must be valid UTF-8.
  std::string text = files::sanitizeUtf8(stringifyJs(payload));
  std::string safeName = files::sanitizeUtf8(name);
  // The closure copies both texts but holds the PageEvents by reference, so that object must still
  // exist when the closure runs.
  PageEvents& page = page_;
  ui_.post([&page, safeName, text] { page.deliver(safeName, text); });
}

}  // namespace korvella
