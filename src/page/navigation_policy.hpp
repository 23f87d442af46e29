#pragma once
// Keeps the view on the application's own pages: a navigation off the page's origin is refused
// (a link the user followed to an http, https, mailto or tel URL goes to the system's default
// handler instead), and no page may open a second view. GTK thread only.

#include "src/services/opener.hpp"

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace korvella {

class NavigationPolicy {
 public:
  NavigationPolicy(WebKitWebView* view, std::string pageOrigin, const Opener& opener);
  ~NavigationPolicy();
  NavigationPolicy(const NavigationPolicy&) = delete;
  NavigationPolicy& operator=(const NavigationPolicy&) = delete;

 private:
  static int onDecidePolicy(WebKitWebView* view, void* decision, int type, void* self);
  static void* onCreate(WebKitWebView* view, void* action, void* self);
  bool allows(const char* uri) const;
  void handOff(const char* uri, bool userGesture) const;

  WebKitWebView* view_;
  std::string pageOrigin_;
  const Opener& opener_;
};

}  // namespace korvella
