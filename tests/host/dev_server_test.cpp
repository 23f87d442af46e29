/*
 * Pins how devServerOrigin reduces a development server's URL to its origin, and that it throws
 * Error unless the URL is http or https and names a loopback host.
 */
#include "src/page/dev_server.hpp"

#include "core/util/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvella {
namespace {

TEST(DevServerOrigin, AcceptsLoopbackServersAndWritesTheirOriginAsThePageSeesIt) {
  struct Case {
    const char* url;
    const char* origin;
  };
  const Case cases[] = {
      {"http://localhost:1420/", "http://localhost:1420"},
      {"http://LocalHost:1420/index.html", "http://localhost:1420"},
      {"HTTP://127.0.0.1:1420", "http://127.0.0.1:1420"},
      {"http://127.1.2.3:8080/a?b#c", "http://127.1.2.3:8080"},
      {"http://127.255.255.254/", "http://127.255.255.254"},
      {"https://localhost:443/", "https://localhost"},
      {"http://localhost:80/", "http://localhost"},
      {"http://[::1]:1420/", "http://[::1]:1420"},
      {"http://user@localhost:1420/", "http://localhost:1420"},
  };
  for (const auto& c : cases) EXPECT_EQ(devServerOrigin(c.url), c.origin) << c.url;
}

TEST(DevServerOrigin, RefusesEveryOtherHostWithAClearMessage) {
  const char* refused[] = {
      "http://example.com:1420/",      "http://192.168.1.10:1420/",
      "http://10.0.0.1:1420/",         "http://0.0.0.0:1420/",
      "http://128.0.0.1:1420/",        "http://[::]:1420/",
      "http://[::ffff:8.8.8.8]:1420/", "http://localhost.example.com:1420/",
      "http://evil-localhost:1420/",   "http://127.0.0.1.nip.io:1420/",
  };
  for (const char* url : refused) {
    try {
      devServerOrigin(url);
      ADD_FAILURE() << "accepted " << url;
    } catch (const Error& e) {
      EXPECT_EQ(
          std::string(e.what()),
          std::string("KORVELLA_DEV_SERVER_URL must name a server on this machine (localhost, 127.0.0.0/8 or "
                      "[::1]): ") +
              url);
    }
  }
}

TEST(DevServerOrigin, RefusesWhatIsNoHttpUrl) {
  for (const char* url : {"ftp://localhost/", "file:///tmp/index.html", "localhost:1420", "http:///x"}) {
    EXPECT_THROW(devServerOrigin(url), Error) << url;
  }
  // The bracket of the IPv6 address is never closed.
  EXPECT_THROW(devServerOrigin("http://[::1/"), Error);
}

}  // namespace
}  // namespace korvella
