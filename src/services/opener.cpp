/*
 * Checks a URL or path against the opener's scope, then starts GIO's asynchronous launch of the
 * default handler and reports the outcome through done. A heap-allocated Launch carries done and
 * the quoted name to the callback, which deletes it.
 */
#include "src/services/opener.hpp"

#include "core/util/error.hpp"
#include "src/services/opener_scope.hpp"

#include <gio/gio.h>

namespace korvella {

namespace {

struct Launch {
  std::string what;
  OpenerDone done;
};

void launched(GObject*, GAsyncResult* result, gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) {
    launch->done(nullptr);
  } else {
    launch->done(std::make_exception_ptr(Error("Could not open " + launch->what + ": " + error->message)));
    g_error_free(error);
  }
  delete launch;
}

// Asynchronous, so a slow handler lookup (D-Bus, portals) never blocks the window.
void launchDefault(const std::string& uri, std::string what, OpenerDone done) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, launched,
                                          new Launch{std::move(what), std::move(done)});
}

}  // namespace

void Opener::openUrl(const std::string& url, OpenerDone done) const {
  checkOpenableUrl(url);
  launchDefault(url, "\"" + url + "\"", std::move(done));
}

void Opener::openPath(const std::string& path, OpenerDone done) const {
  // The resolved path is launched, not the one given, so the handler receives the form that the
  // check returned. GFile percent-escapes it for the URI: a space becomes "%20".
  std::filesystem::path resolved = checkOpenablePath(path, dataFolder_);
  GFile* file = g_file_new_for_path(resolved.c_str());
  char* uri = g_file_get_uri(file);
  std::string text(uri);
  g_free(uri);
  g_object_unref(file);
  launchDefault(text, "\"" + resolved.string() + "\"", std::move(done));
}

}  // namespace korvella
