#include "src/window/main_window.hpp"

#include "config/app_config.hpp"
#include "src/window/window_edges.hpp"
#include "src/window/window_icon.hpp"

#include <webkit2/webkit2.h>

namespace korvella {

namespace {

WebKitWebContext* newWebContext(const AppContext& app) {
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", app.webDataDir.c_str(), "base-cache-directory",
                                      app.webCacheDir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One page that keeps its own state: no page or memory caches to speak of.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (app.automation) webkit_web_context_set_automation_allowed(context, TRUE);
  return context;
}

WebKitWebView* newWebView(const AppContext& app, WebKitWebContext* context,
                          WebKitUserContentManager* content) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            app.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, app.devServer ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  return WEBKIT_WEB_VIEW(g_object_ref_sink(view));
}

GtkWindow* newWindow() {
  const auto& settings = config::kMainWindow;
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, settings.title);
  gtk_window_set_default_size(window, settings.width, settings.height);
  gtk_window_set_decorated(window, settings.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(window, settings.resizable ? TRUE : FALSE);
  gtk_widget_set_name(GTK_WIDGET(window), settings.label);
  GdkPixbuf* icon = newWindowIcon();
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
  return window;
}

}  // namespace

MainWindow::MainWindow(const AppContext& app, PageServer& pages)
    : context_(newWebContext(app)), contentManager_(webkit_user_content_manager_new()) {
  pages.registerOn(context_.get());
  view_.reset(newWebView(app, context_.get(), contentManager_.get()));
  window_ = newWindow();
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_.get()));
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  addWindowEdges(window_, GTK_OVERLAY(overlay));
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
}

MainWindow::~MainWindow() = default;

void MainWindow::show(const std::string& url) {
  webkit_web_view_load_uri(view_.get(), url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

}  // namespace korvella
