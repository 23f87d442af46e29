#pragma once
// The one window "main": frameless, 1400 x 900, resizable, with the compiled-in icon, holding
// the web view. The view's web context keeps its data under the application's own folders
// (without them WebKit writes to ~/.local/share/<program name>) and serves the page's scheme.
// GTK thread only. The window holds references on the view, its context and its content manager,
// so they stay valid for the bridge's teardown after the window is gone.

#include "src/app/app_context.hpp"
#include "src/app/g_object_ptr.hpp"
#include "src/page/page_scheme.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace korvella {

class MainWindow {
 public:
  MainWindow(const AppContext& app, PageServer& pages);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_.get(); }
  WebKitWebContext* context() const { return context_.get(); }
  WebKitUserContentManager* contentManager() const { return contentManager_.get(); }

  // Shows the window and loads url; closing the window ends the GTK main loop.
  void show(const std::string& url);

 private:
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> contentManager_;
  GObjectPtr<WebKitWebView> view_;
  GtkWindow* window_;  // owned by GTK until destroyed
};

}  // namespace korvella
