#pragma once
// The development server that may serve the page instead of the embedded files. The page it
// serves gets every grant of the bridge, so only a server on this machine is accepted.

#include <string>

namespace korvella {

// The origin of url as location.origin writes it ("http://localhost:1420/" gives
// "http://localhost:1420", "http://[::1]:1420/x" gives "http://[::1]:1420"). Throws Error unless
// url is an http or https URL of a loopback host: localhost, 127.0.0.0/8 or [::1].
std::string devServerOrigin(const std::string& url);

}  // namespace korvella
