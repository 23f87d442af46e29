#pragma once
// The host's run step: builds the application context, then runs the window until it closes.

namespace korvella {

// Gives the process's exit code: 0 after the window closed, 101 when start-up or the
// application failed (with the reason on the standard error stream).
int run(int argc, char** argv);

}  // namespace korvella
