#pragma once
// The application configuration, fixed at build time: identity, the one window, where the page
// comes from and the content-security policy it runs under. Nothing here changes at run time.

#include <array>

namespace korvella::config {

inline constexpr const char* kProductName = "Korvella";
inline constexpr const char* kVersion = "0.1.2";
inline constexpr int kVersionMajor = 0, kVersionMinor = 1, kVersionPatch = 2;
// Reverse-domain identifier: names the configuration, data and cache folders.
inline constexpr const char* kIdentifier = "app.korvella.desktop";
inline constexpr const char* kPackageName = "korvella";
// The HTTP helper's executable, installed beside the application's.
inline constexpr const char* kHttpHelperFile = "korvella-http";

struct WindowConfig {
  const char* label;
  const char* title;
  int width;
  int height;
  bool decorations;
  bool resizable;
};
inline constexpr WindowConfig kMainWindow{"main", "Korvella", 1400, 900, false, true};

// The page is served under a private scheme with a host, so that 'self' names only this origin.
inline constexpr const char* kPageScheme = "korvella";
inline constexpr const char* kPageHost = "app";
inline constexpr const char* kPageOrigin = "korvella://app";
inline constexpr const char* kStartPage = "index.html";
// Development builds may load the page from the Vite server instead (its port is fixed).
inline constexpr const char* kDevServerEnv = "KORVELLA_DEV_SERVER_URL";
inline constexpr int kDevServerPort = 1420;

// The page's base-100 colour of each theme (ui/src/app.css), in sRGB. The window and the web view
// start on the colour of the theme the page will show, so nothing else flashes before its first
// frame.
struct BackgroundColour {
  int red;
  int green;
  int blue;
};
inline constexpr BackgroundColour kLightBackground{255, 255, 255};  // oklch(100% 0 0)
inline constexpr BackgroundColour kDarkBackground{29, 35, 42};      // oklch(25.33% 0.016 252.42)

struct PolicyDirective {
  const char* name;
  const char* sources;
};
// In this order. The page reaches the host through the script message bridge and never fetches
// from the network itself, so connect-src needs nothing beyond the page's own origin. The shell
// adds the hashes of the page's script files to script-src. The page sets no <base>, submits no
// form and is never framed, so those three are closed (default-src does not cover them).
inline constexpr std::array<PolicyDirective, 8> kContentPolicy{{
    {"default-src", "'self'"},
    {"connect-src", "'self'"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"script-src", "'self'"},
    {"img-src", "'self' data: http: https:"},
    {"base-uri", "'none'"},
    {"form-action", "'none'"},
    {"frame-ancestors", "'none'"},
}};
inline constexpr const char* kScriptSrcDirective = "script-src";

}  // namespace korvella::config
