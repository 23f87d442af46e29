/*
 * Appends timestamped moments to a trace file that is opened on first use and shared by all
 * callers; a mutex keeps lines from different threads whole.
 */
#include "src/app/startup_trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace korvella {

namespace {

std::FILE* traceFile() {
  // Initialised once, even with several threads; a failed open leaves tracing off for the whole
  // run.
  static std::FILE* file = [] {
    const char* path = std::getenv("KORVELLA_STARTUP_TRACE");
    return path && *path ? std::fopen(path, "ae") : nullptr;
  }();
  return file;
}

}  // namespace

bool startupTracing() { return traceFile() != nullptr; }

void noteStartup(std::string_view moment) {
  std::FILE* file = traceFile();
  if (!file) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  static std::mutex lock;
  std::lock_guard guard(lock);
  std::fprintf(file, "%.*s %.3f\n", static_cast<int>(moment.size()), moment.data(),
               static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6);
  // Flushed per line, so the moments survive an abrupt end of the process.
  std::fflush(file);
}

}  // namespace korvella
