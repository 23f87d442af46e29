#include "src/app/application.hpp"

#include "core/model/curl_library.hpp"
#include "core/util/error.hpp"
#include "src/app/automation.hpp"
#include "src/app/core_loop.hpp"
#include "src/app/startup_trace.hpp"
#include "src/app/ui_dispatcher.hpp"
#include "src/bridge/bridge.hpp"
#include "src/bridge/page_events.hpp"
#include "src/page/navigation_policy.hpp"
#include "src/page/page_scheme.hpp"
#include "src/services/opener.hpp"
#include "src/window/main_window.hpp"
#include "src/window/window_controls.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <optional>

namespace korvella {

// In creation order; destroyed in reverse.
struct Application::Parts {
  explicit Parts(const AppContext& app)
      : pages(app.page, app.contentPolicy),
        window(app, pages),
        pageEvents(window.view(), app.pageOrigin),
        events(ui, pageEvents),
        core(app.core, events),
        controls(window.window(), GTK_WIDGET(window.view())),
        opener(DataFolder(app.core.homeDir)),
        navigation(window.view(), app.pageOrigin, opener),
        bridge(window.contentManager(), window.view(), app.pageOrigin, {core, ui, controls, opener, events}),
        preloadHttp(app.core.httpHelper.empty()) {
    if (app.automation) automation.emplace(window.context(), window.view(), window.window());
    g_signal_connect(window.view(), "load-changed", G_CALLBACK(&Parts::onLoadChanged), this);
  }
  ~Parts() { g_signal_handlers_disconnect_by_data(window.view(), this); }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* parts = static_cast<Parts*>(data);
    if (event == WEBKIT_LOAD_FINISHED && parts->preloadHttp && !parts->httpLibrary)
      parts->httpLibrary.emplace();
  }

  PageServer pages;
  MainWindow window;
  UiDispatcher ui;
  PageEvents pageEvents;
  PageEventSink events;
  CoreLoop core;
  WindowControls controls;
  Opener opener;
  NavigationPolicy navigation;
  Bridge bridge;
  std::optional<Automation> automation;
  // Without the HTTP helper, libcurl is opened here when the page has loaded, for the model list
  // the toolbar asks for as soon as it shows: by then the window has loaded its own libraries, and
  // the page's first calls are still to come.
  bool preloadHttp;
  std::optional<CurlLibraryPreload> httpLibrary;
};

namespace {

// SIGTERM, SIGINT and SIGHUP close the window like its close button, so the core still flushes.
gboolean closeOnSignal(gpointer window) {
  gtk_window_close(GTK_WINDOW(window));
  return G_SOURCE_CONTINUE;
}

}  // namespace

Application::Application(const AppContext& context, int& argc, char**& argv) : context_(context) {
  g_set_prgname("korvella");
  g_set_application_name("Korvella");
  if (!gtk_init_check(&argc, &argv)) throw Error("cannot open the display");
  noteStartup("gtk ready");
  parts_ = std::make_unique<Parts>(context);
  noteStartup("host parts built");
}

Application::~Application() {
  if (!parts_) return;
  parts_->ui.close();
  parts_->core.stop();
  parts_.reset();
}

int Application::run() {
  GtkWindow* window = parts_->window.window();
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, closeOnSignal, window);
  parts_->window.show(context_.startUrl);
  noteStartup("window shown");
  gtk_main();
  return 0;
}

}  // namespace korvella
