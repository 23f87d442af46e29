#pragma once
// The theme the page will show, known before the window opens: the stored setting "theme" when
// one is stored, else the system's colour preference. The window starts on its colours.

#include "config/app_config.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace korvella {

// The non-empty stored "theme" of the database file, read without changing it; none when the file,
// its table or the row is missing, or the file cannot be read.
std::optional<std::string> readStoredTheme(const std::filesystem::path& database);

// As the page's styles decide: "dark" gives the dark set, any other stored text the light one;
// with nothing stored the system's preference decides.
bool startsDark(const std::optional<std::string>& storedTheme, bool systemPrefersDark);

config::BackgroundColour startBackground(bool dark);

// A script that sets the root element's data-theme to theme before the page's own scripts run;
// the page sets the same value itself once its start-up has read the setting.
std::string themeAttributeScript(const std::string& theme);

}  // namespace korvella
