#pragma once
// Start-up moments for the start-up benchmark (tests/e2e/bench/startup.js): with the environment
// variable KORVELLA_STARTUP_TRACE naming a file, each noted moment appends "<moment> <epoch ms>"
// to it. Without it, noting a moment costs one test and writes nothing.

#include <string_view>

namespace korvella {

bool startupTracing();
void noteStartup(std::string_view moment);

}  // namespace korvella
