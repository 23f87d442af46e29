#include "src/app/run.hpp"

#include "core/sync/startup_warmup.hpp"
#include "src/app/app_context.hpp"
#include "src/app/application.hpp"
#include "src/app/startup_trace.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace korvella {

namespace {

constexpr int kFailureExitCode = 101;
constexpr size_t kContextStackSize = 8 * 1024 * 1024;

void fatal(const std::string& text) { std::fprintf(stderr, "Korvella: fatal error: %s\n", text.c_str()); }

struct ContextJob {
  std::vector<std::string> args;
  std::optional<AppContext> context;
  std::string failure;
};

void* buildContext(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = buildAppContext(job->args);
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it. Gives an
// exit code when start-up must end here.
std::optional<int> buildOnContextThread(ContextJob& job) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, buildContext, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    return kFailureExitCode;
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "Korvella: %s\n", job.failure.c_str());
    std::fprintf(stderr, "Korvella: the application context could not be created during start-up\n");
    return kFailureExitCode;
  }
  return std::nullopt;
}

// The web process's JavaScript engine compiles a function once it has run a few hundred times,
// and optimises it after a thousand. The page's start-up runs most of its code a few hundred to a
// few thousand times and never again: the compilers' code and output were 5 MiB of every start,
// spent on code that had already finished. What stays hot (a list of 100,000 rows, a long text
// read in parts) still reaches both tiers, about ten times later. A user's own setting is kept.
// The web process reads these when WebKit launches it; set before any thread starts.
void tuneScriptEngine() {
  ::setenv("JSC_thresholdForJITAfterWarmUp", "5000", 0);
  ::setenv("JSC_thresholdForJITSoon", "5000", 0);
  ::setenv("JSC_thresholdForOptimizeAfterWarmUp", "10000", 0);
  ::setenv("JSC_thresholdForOptimizeAfterLongWarmUp", "10000", 0);
  ::setenv("JSC_thresholdForOptimizeSoon", "10000", 0);
}

}  // namespace

int run(int argc, char** argv) {
  noteStartup("main");
  tuneScriptEngine();
  ContextJob job{std::vector<std::string>(argv + 1, argv + argc), std::nullopt, {}};
  if (auto exitCode = buildOnContextThread(job)) return *exitCode;
  noteStartup("context built");
  // While GTK, the window and the web process start, the files the page's first calls read are
  // brought into memory.
  StartupWarmup warmup(job.context->core);
  try {
    Application application(*job.context, argc, argv);
    return application.run();
  } catch (const std::exception& e) {
    fatal(std::string("error while running the application: ") + e.what());
    return kFailureExitCode;
  }
}

}  // namespace korvella
