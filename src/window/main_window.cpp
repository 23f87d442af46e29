#include "src/window/main_window.hpp"

#include "config/app_config.hpp"
#include "src/app/startup_trace.hpp"
#include "src/page/start_theme.hpp"
#include "src/window/gpu_render_node.hpp"
#include "src/window/window_edges.hpp"
#include "src/window/window_icon.hpp"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace korvella {

namespace {

WebKitWebContext* newWebContext(const AppContext& app) {
  // The page keeps nothing in the web view (no cookies, web storage or HTTP cache: its files come
  // from the executable, its state from the core), so the view keeps nothing on disk either. A
  // persistent store would have the network process open its databases before it serves the
  // first request, tens of milliseconds of every start.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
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
  // Without a GPU, compositing would run through software OpenGL (gpu_render_node.hpp).
  if (!hasGpuRenderNode())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return WEBKIT_WEB_VIEW(g_object_ref_sink(view));
}

// What the web view reports to the page's styles as the system's colour preference: GTK's
// dark-variant setting, or a dark theme by name.
bool systemPrefersDark() {
  gboolean preferDark = FALSE;
  gchar* themeName = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
               &themeName, nullptr);
  bool dark = preferDark;
  if (themeName) {
    gchar* lowered = g_ascii_strdown(themeName, -1);
    dark = dark || g_str_has_suffix(lowered, "-dark");
    g_free(lowered);
    g_free(themeName);
  }
  const char* forced = std::getenv("GTK_THEME");
  return dark || (forced && g_str_has_suffix(forced, ":dark"));
}

// The window and the web view start on the page's background colour; a stored theme is on the
// root element before the page's first frame, so no other theme shows meanwhile.
void startOnTheme(const AppContext& app, GtkWindow* window, WebKitWebView* view,
                  WebKitUserContentManager* content) {
  auto colour = startBackground(startsDark(app.storedTheme, systemPrefersDark()));
  GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &rgba);
  std::string css = "window { background-color: rgb(" + std::to_string(colour.red) + "," +
                    std::to_string(colour.green) + "," + std::to_string(colour.blue) + "); }";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  if (!app.storedTheme) return;
  std::string pages = app.pageOrigin + "/*";
  const char* allowed[] = {pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      themeAttributeScript(*app.storedTheme).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The web process's launch and the page's load, for the start-up trace.
void traceLoad(WebKitWebContext* context, WebKitWebView* view) {
  g_signal_connect(context, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext*, gpointer) { noteStartup("web process launched"); }),
                   nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_COMMITTED) noteStartup("page committed");
                     if (event == WEBKIT_LOAD_FINISHED) noteStartup("page loaded");
                   }),
                   nullptr);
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
  if (startupTracing()) traceLoad(context_.get(), view_.get());
  window_ = newWindow();
  startOnTheme(app, window_, view_.get(), contentManager_.get());
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_.get()));
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  addWindowEdges(window_, GTK_OVERLAY(overlay));
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  noteStartup("window built");
}

MainWindow::~MainWindow() = default;

void MainWindow::show(const std::string& url) {
  webkit_web_view_load_uri(view_.get(), url.c_str());
  noteStartup("load started");
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

}  // namespace korvella
