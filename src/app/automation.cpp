/*
 * Connects WebKit's automation signals to the one existing view and window. When a session starts,
 * it is given the application's name and version, and its request for a web view is answered with
 * the main view instead of a new one. The view's close signal becomes a close of the window.
 */
#include "src/app/automation.hpp"

#include "config/app_config.hpp"

#include <webkit2/webkit2.h>

namespace korvella {

Automation::Automation(WebKitWebContext* context, WebKitWebView* view, GtkWindow* window)
    : context_(context), view_(view), window_(window) {
  g_signal_connect(context, "automation-started", G_CALLBACK(&Automation::onStarted), this);
  g_signal_connect(view, "close", G_CALLBACK(&Automation::onClose), this);
}

Automation::~Automation() {
  // The handlers hold a raw pointer to this object, so they must go before it does; context and
  // view must still be alive here.
  g_signal_handlers_disconnect_by_data(context_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void Automation::onStarted(WebKitWebContext*, void* session, void* self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  // WebDriver's browserName, when a client gives one, must match this name.
  webkit_application_info_set_name(info, config::kProductName);
  webkit_application_info_set_version(info, config::kVersionMajor, config::kVersionMinor,
                                      config::kVersionPatch);
  webkit_automation_session_set_application_info(WEBKIT_AUTOMATION_SESSION(session), info);
  // The session holds its own reference by now, so the one from webkit_application_info_new is
  // released.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Automation::onCreateWebView), self);
}

WebKitWebView* Automation::onCreateWebView(void*, void* self) {
  return static_cast<Automation*>(self)->view_;
}

void Automation::onClose(WebKitWebView*, void* self) {
  gtk_window_close(static_cast<Automation*>(self)->window_);
}

}  // namespace korvella
