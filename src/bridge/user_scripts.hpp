#pragma once
// The scripts the host adds to every load of the page.

namespace korvella {

// The name of the script message handler, registered in the bridge's isolated world only, so
// that no script of the page (or of any other page) can reach it directly.
inline constexpr const char* kBridgeHandler = "korvella";
inline constexpr const char* kBridgeWorld = "korvella-bridge";

// Runs in the bridge's world, in the top frame of pages of the application's origin. Forwards the
// page's invoke messages to the host and posts the host's replies back to the page.
extern const char* const kRelayScript;

// Runs in the page's world: hands link clicks that would open a new window (target "_blank", or
// Ctrl or Shift held) with an http, https, mailto or tel URL to the system's default handler.
extern const char* const kLinkClickScript;

}  // namespace korvella
