#pragma once
// WebDriver control of the main window, for the end-to-end tests only ("--automation").
// WebKitWebDriver starts the program with that argument and connects through the remote
// inspector; the session it starts gets the application's name and the main view (built with
// is-controlled-by-automation) as its one browsing context, and closing that context closes the
// window. Nothing else changes. GTK thread only.

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace korvella {

class Automation {
 public:
  Automation(WebKitWebContext* context, WebKitWebView* view, GtkWindow* window);
  ~Automation();
  Automation(const Automation&) = delete;
  Automation& operator=(const Automation&) = delete;

 private:
  static void onStarted(WebKitWebContext*, void* session, void* self);
  static WebKitWebView* onCreateWebView(void* session, void* self);
  static void onClose(WebKitWebView*, void* self);

  WebKitWebContext* context_;
  WebKitWebView* view_;
  GtkWindow* window_;
};

}  // namespace korvella
