/*
 * Opens libcurl at run time and collects the addresses of its functions in a CurlLibrary table.
 * loadCurlLibrary opens the file and looks up the symbols; curlLibrary keeps one such table in a
 * static and adds curl's global initialisation. CurlLibraryPreload calls curlLibrary on its own
 * thread, so that static is filled early.
 */
#include "core/model/curl_library.hpp"

#include "core/util/error.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <string>

namespace korvella {
namespace {

constexpr const char* kLibraryFile = "libcurl.so.4";

std::string loadFailure(const std::string& detail) {
  return "The HTTP library could not be loaded: " + detail;
}

// Function is deduced from the table's field, so the address gets the type curl's own headers
// declare. A missing symbol closes the handle before the throw, and the half-filled table is
// dropped with it.
template <typename Function>
void take(void* handle, const char* file, const char* name, Function& function) {
  void* address = ::dlsym(handle, name);
  if (!address) {
    ::dlclose(handle);
    throw Error(loadFailure(std::string(file) + " has no " + name));
  }
  function = reinterpret_cast<Function>(address);
}

}  // namespace

CurlLibrary loadCurlLibrary(const char* file) {
  // Kept open for the process: the pointers taken below live as long as it does.
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror may return null, and building a string from null is undefined, so the file name
    // stands in.
    const char* detail = ::dlerror();
    throw Error(loadFailure(detail ? detail : file));
  }
  CurlLibrary library{};
  take(handle, file, "curl_easy_init", library.easy_init);
  take(handle, file, "curl_easy_cleanup", library.easy_cleanup);
  take(handle, file, "curl_easy_setopt", library.easy_setopt);
  take(handle, file, "curl_easy_getinfo", library.easy_getinfo);
  take(handle, file, "curl_easy_strerror", library.easy_strerror);
  take(handle, file, "curl_slist_append", library.slist_append);
  take(handle, file, "curl_slist_free_all", library.slist_free_all);
  take(handle, file, "curl_multi_init", library.multi_init);
  take(handle, file, "curl_multi_cleanup", library.multi_cleanup);
  take(handle, file, "curl_multi_add_handle", library.multi_add_handle);
  take(handle, file, "curl_multi_remove_handle", library.multi_remove_handle);
  take(handle, file, "curl_multi_perform", library.multi_perform);
  take(handle, file, "curl_multi_poll", library.multi_poll);
  take(handle, file, "curl_multi_wakeup", library.multi_wakeup);
  take(handle, file, "curl_multi_info_read", library.multi_info_read);
  take(handle, file, "curl_url", library.url);
  take(handle, file, "curl_url_cleanup", library.url_cleanup);
  take(handle, file, "curl_url_get", library.url_get);
  take(handle, file, "curl_url_set", library.url_set);
  take(handle, file, "curl_free", library.free);
  take(handle, file, "curl_global_init", library.global_init);
  return library;
}

const CurlLibrary& curlLibrary() {
  // A throw leaves the static unset, so the next caller tries again.
  static const CurlLibrary library = [] {
    CurlLibrary loaded = loadCurlLibrary(kLibraryFile);
    // Belongs to the static's initialiser, so no caller gets the table before curl's global
    // initialisation has succeeded.
    if (loaded.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw Error(loadFailure("libcurl would not start"));
    return loaded;
  }();
  return library;
}

CurlLibraryPreload::CurlLibraryPreload()
    : thread_([] {
        // Linux limits a thread name to 15 characters; this one has 12.
        pthread_setname_np(pthread_self(), "http-library");
        // An exception leaving a thread's function would end the process, so a failed load must
        // stop here.
        try {
          curlLibrary();
        } catch (const std::exception&) {
        }
      }) {}

CurlLibraryPreload::~CurlLibraryPreload() { thread_.join(); }

}  // namespace korvella
