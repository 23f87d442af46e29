#pragma once
// libcurl, opened when the first request needs it instead of by the loader at start: libcurl and
// the TLS, LDAP and SSH libraries it brings take some 15 ms to load and relocate, time the window's
// start would otherwise wait for. Only the functions the HTTP client and the origin check call
// are taken; each is the library's own, so the headers' types and constants hold as they are.

#include <curl/curl.h>

#include <thread>

namespace korvella {

struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_free) free;
  decltype(&::curl_global_init) global_init;
};

// The library, opened and globally initialised once for the process (safe from any thread; a
// second caller waits for the first). Throws Error, every time, when it cannot be opened or lacks
// a function; nothing is half-loaded then.
const CurlLibrary& curlLibrary();

// Opens the library on a thread of its own, so that the first request finds it open and the
// core's thread does not wait for it; a failure is left for that request to report. Start it
// once the window's own libraries are loaded: the loader's lock, held meanwhile, stalls every
// other thread that loads a library or looks up a symbol. The destructor waits for the thread.
class CurlLibraryPreload {
 public:
  CurlLibraryPreload();
  ~CurlLibraryPreload();
  CurlLibraryPreload(const CurlLibraryPreload&) = delete;
  CurlLibraryPreload& operator=(const CurlLibraryPreload&) = delete;

 private:
  std::thread thread_;
};

// The same from the named file, for the tests of a library that is missing or incomplete.
// Opens it afresh on each call and does not initialise it.
CurlLibrary loadCurlLibrary(const char* file);

}  // namespace korvella
