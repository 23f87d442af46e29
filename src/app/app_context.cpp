/*
 * Gathers what the shell needs before the window is built: the embedded page with its content
 * policy, the address to open, and the core's directories, stored theme and HTTP helper.
 * Environment variables can replace several defaults. A missing start page ends the build with an
 * Error, while a missing helper only leaves its path empty.
 */
#include "src/app/app_context.hpp"

#include "config/app_config.hpp"
#include "core/util/error.hpp"
#include "src/page/content_policy.hpp"
#include "src/page/dev_server.hpp"
#include "src/page/start_theme.hpp"

#include <glib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace korvella {

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

fs::path homeDir() {
  // An empty HOME counts as unset; GLib then supplies the directory.
  std::string home = environment("HOME");
  return home.empty() ? fs::path(g_get_home_dir()) : fs::path(home);
}

// $name when set to an absolute path, else home / fallback (the XDG base-directory rule).
fs::path xdgDir(const char* name, const char* fallback) {
  fs::path value = environment(name);
  return value.is_absolute() ? value : homeDir() / fallback;
}

// The HTTP helper installed beside this executable; without one, requests run in this process.
fs::path httpHelperBeside() {
  std::error_code error;
  // The link names the running executable whatever the working directory or argv[0] is.
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  fs::path helper = self.parent_path() / config::kHttpHelperFile;
  // A helper that exists but may not be executed counts as absent.
  return ::access(helper.c_str(), X_OK) == 0 ? helper : fs::path();
}

std::vector<std::string> scriptHashes(const PageTable& page) {
  return {page.scriptHashes.begin(), page.scriptHashes.end()};
}

}  // namespace

AppContext buildAppContext(const std::vector<std::string>& args) {
  AppContext context;
  context.page = embeddedPageTable();
  if (!findPageFile(context.page, std::string("/") + config::kStartPage)) {
    throw Error("the embedded page has no start page");
  }
  context.contentPolicy = buildContentPolicy(scriptHashes(context.page));
  context.automation = std::find(args.begin(), args.end(), "--automation") != args.end();

  std::string devUrl = environment(config::kDevServerEnv);
  context.devServer = !devUrl.empty();
  // Origin and start address switch together: the bridge refuses calls from a page whose origin
  // differs from pageOrigin.
  context.pageOrigin = context.devServer ? devServerOrigin(devUrl) : config::kPageOrigin;
  context.startUrl = context.devServer ? devUrl : std::string(config::kPageOrigin) + "/" + config::kStartPage;

  context.core.homeDir = homeDir();
  context.core.configDir = xdgDir("XDG_CONFIG_HOME", ".config") / config::kIdentifier;
  // Needs configDir, so it follows the line that sets it.
  context.storedTheme = readStoredTheme(context.core.configDir / "korvella.db");
  std::string baseUrl = environment("KORVELLA_OPENROUTER_BASE_URL");
  // Unset or empty leaves the value CoreConfig starts with.
  if (!baseUrl.empty()) context.core.modelServiceBaseUrl = baseUrl;
  context.core.httpHelper = httpHelperBeside();
  return context;
}

}  // namespace korvella
