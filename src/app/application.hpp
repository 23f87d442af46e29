#pragma once
// The running application: the main window with its page, the bridge and host services, and the
// core loop. Built and run on the GTK thread.
//
// Shutdown: when the window closes the GTK main loop ends; the dispatcher then drops whatever the
// core still posts, the core loop runs its shutdown hooks and stops, and the parts go in the
// reverse order of their creation.

#include "src/app/app_context.hpp"

#include <memory>

namespace korvella {

class Application {
 public:
  // Throws Error when the display cannot be opened.
  Application(const AppContext& context, int& argc, char**& argv);
  ~Application();

  // Runs until the window is closed; gives the process's exit code.
  int run();

 private:
  struct Parts;
  const AppContext& context_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace korvella
