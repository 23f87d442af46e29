/*
 * Hooks into two signals of the web view to decide, for each navigation or new-window request,
 * whether WebKit may go on with it. A navigation to an allowed address is left to WebKit; anything
 * else is ignored, and its address passes to the opener if a user gesture caused it. The raw
 * pointer given to both signals ties the handlers to this object's life.
 */
#include "src/page/navigation_policy.hpp"

#include "src/bridge/page_events.hpp"
#include "src/services/opener_scope.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>

namespace korvella {

NavigationPolicy::NavigationPolicy(WebKitWebView* view, std::string pageOrigin, const Opener& opener)
    : view_(view), pageOrigin_(std::move(pageOrigin)), opener_(opener) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&NavigationPolicy::onDecidePolicy), this);
  g_signal_connect(view, "create", G_CALLBACK(&NavigationPolicy::onCreate), this);
}

// The handlers hold a plain pointer to this object, so they must go before it does; the view must
// still exist at this point.
NavigationPolicy::~NavigationPolicy() { g_signal_handlers_disconnect_by_data(view_, this); }

bool NavigationPolicy::allows(const char* uri) const {
  // about:blank is where every frame starts; it loads nothing.
  return isOnOrigin(uri, pageOrigin_) || (uri && std::string(uri) == "about:blank");
}

void NavigationPolicy::handOff(const char* uri, bool userGesture) const {
  // Only what the user clicked leaves the application; a script alone opens nothing.
  if (!uri || !userGesture) return;
  try {
    // The empty callback drops a failure reported later; the catch below covers one thrown by the
    // call itself.
    opener_.openUrl(uri, [](std::exception_ptr) {});
  } catch (const std::exception&) {
    // Not an openable URL: the navigation is refused and that is all.
  }
}

int NavigationPolicy::onDecidePolicy(WebKitWebView*, void* decision, int type, void* data) {
  auto* self = static_cast<NavigationPolicy*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // FALSE leaves the decision to WebKit. A new-window request never takes this exit, so even a
  // link to the page's own origin is refused a window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->allows(uri)) return FALSE;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  self->handOff(uri, webkit_navigation_action_is_user_gesture(action));
  return TRUE;
}

void* NavigationPolicy::onCreate(WebKitWebView*, void*, void*) { return nullptr; }

}  // namespace korvella
