#pragma once
// An event sink that keeps every event the core emits, in order, with views of it by name.

#include "core/context/event_sink.hpp"
#include "core/util/json.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace korvella::test {

class RecordingEventSink : public EventSink {
 public:
  void emit(const std::string& name, const Json& payload) override { emitted.emplace_back(name, payload); }

  std::size_t count(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& [emittedName, payload] : emitted) n += emittedName == name;
    return n;
  }
  std::vector<Json> payloads(const std::string& name) const {
    std::vector<Json> found;
    for (const auto& [emittedName, payload] : emitted) {
      if (emittedName == name) found.push_back(payload);
    }
    return found;
  }
  std::vector<Json> toasts() const { return payloads(events::kToast); }
  // The console lines ({level, message}), in order.
  std::vector<Json> console() const { return payloads(events::kConsole); }
  // The messages of the console lines, in order.
  std::vector<std::string> consoleLines() const {
    std::vector<std::string> lines;
    for (const Json& line : console()) lines.push_back(line["message"].get<std::string>());
    return lines;
  }
  // The console lines as "level: message", in order.
  std::vector<std::string> leveledConsoleLines() const {
    std::vector<std::string> lines;
    for (const Json& line : console())
      lines.push_back(line["level"].get<std::string>() + ": " + line["message"].get<std::string>());
    return lines;
  }

  std::vector<std::pair<std::string, Json>> emitted;
};

}  // namespace korvella::test
