#pragma once
// The application context: the configuration of config/ with the embedded page, made ready for
// the shell once at start-up. Built on its own thread (see run.cpp); read-only afterwards.

#include "core/context/core_context.hpp"
#include "src/page/page_files.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvella {

struct AppContext {
  PageTable page;
  std::string contentPolicy;
  std::string startUrl;    // the embedded start page, or the development server's page
  std::string pageOrigin;  // the one origin whose pages the bridge answers
  bool devServer = false;
  bool automation = false;                 // "--automation": WebDriver may control the window (tests only)
  std::optional<std::string> storedTheme;  // the setting "theme" as start-up will read it
  CoreConfig core;
};

// args are the command-line arguments after the program name. Throws Error.
AppContext buildAppContext(const std::vector<std::string>& args);

}  // namespace korvella
