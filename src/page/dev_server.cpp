/*
 * Reduces a development server's URL to its origin, throwing Error unless it is http or https on a
 * loopback host. Path and query are dropped, scheme and host are lowercased, and a default port is
 * left out.
 */
#include "src/page/dev_server.hpp"

#include "config/app_config.hpp"
#include "core/util/error.hpp"

#include <gio/gio.h>

#include <memory>

namespace korvella {

namespace {

std::string lowered(std::string text) {
  for (char& c : text) c = g_ascii_tolower(c);
  return text;
}

bool isLoopback(const std::string& host) {
  if (host == "localhost") return true;
  // Text that is no IP address gives null, so any name but localhost is refused without a lookup.
  std::unique_ptr<GInetAddress, decltype(&g_object_unref)> address(
      g_inet_address_new_from_string(host.c_str()), g_object_unref);
  return address && g_inet_address_get_is_loopback(address.get());
}

}  // namespace

std::string devServerOrigin(const std::string& url) {
  const std::string name = config::kDevServerEnv;
  GError* error = nullptr;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) {
    std::string message = error->message;
    g_error_free(error);
    throw Error(name + " is not a URL: " + message);
  }
  std::string scheme = lowered(g_uri_get_scheme(uri));
  const char* rawHost = g_uri_get_host(uri);
  // lowered returns a copy, needed because rawHost points into uri, which is released below.
  std::string host = lowered(rawHost ? rawHost : "");
  int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  if ((scheme != "http" && scheme != "https") || host.empty()) {
    throw Error(name + " must be an http or https URL with a host: " + url);
  }
  if (!isLoopback(host)) {
    throw Error(name + " must name a server on this machine (localhost, 127.0.0.0/8 or [::1]): " + url);
  }
  // GUri returns an IPv6 host without brackets, so "::1" gets them back to keep its colons apart
  // from the port's.
  bool ipv6 = host.find(':') != std::string::npos;
  std::string origin = scheme + "://" + (ipv6 ? "[" + host + "]" : host);
  bool defaultPort = port < 0 || (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
  if (!defaultPort) origin += ":" + std::to_string(port);
  return origin;
}

}  // namespace korvella
