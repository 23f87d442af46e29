/*
 * Gathers bursts of edits into single file writes, with one timer for each composition that has a
 * write pending. A scheduled write passes from its timer's completion through fire to
 * writeQuietly, while flush cancels the timers and calls writeQuietly directly.
 */
#include "core/compositions/composition_writer.hpp"

#include "core/context/core_context.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace korvella {

CompositionWriter::CompositionWriter(CoreContext& core) : core_(core) {}

// A host that ends without flushing still gets its pending writes: the core context destroys the
// writer before the database and the data folder. The timers' completions then see the
// cancellation, or the expired lifetime, and return.
CompositionWriter::~CompositionWriter() { flush(); }

void CompositionWriter::debouncedPersistComposition(const std::string& compositionId) {
  auto now = std::chrono::steady_clock::now();
  auto latest = now + maxWait_;
  if (auto pending = compositionWriteTimers_.find(compositionId); pending != compositionWriteTimers_.end()) {
    // A rescheduled write keeps the deadline of the first change. With a delay of 300 ms and a
    // maximum wait of 1000 ms, changes at 0, 250, 500 and 750 ms move the write to 300, 550, 800
    // and then 1000 ms, not 1050. The deadline has to be read before clearCompositionTimer erases
    // the entry.
    latest = pending->second.latest;
  }
  clearCompositionTimer(compositionId);
  std::uint64_t generation = ++nextGeneration_;
  auto timer = std::make_unique<asio::steady_timer>(core_.loop, std::min(now + delay_, latest));
  timer->async_wait(
      [this, alive = std::weak_ptr<int>(lifetime_), compositionId, generation](const std::error_code& error) {
        // This test comes before any use of this, which may be gone by the time a completion runs.
        if (error || alive.expired()) return;
        fire(compositionId, generation);
      });
  compositionWriteTimers_[compositionId] = PendingWrite{std::move(timer), generation, latest};
}

void CompositionWriter::clearCompositionTimer(const std::string& compositionId) {
  auto it = compositionWriteTimers_.find(compositionId);
  if (it == compositionWriteTimers_.end()) return;
  it->second.timer->cancel();
  compositionWriteTimers_.erase(it);
}

bool CompositionWriter::hasPendingWrite(const std::string& compositionId) const {
  return compositionWriteTimers_.count(compositionId) != 0;
}

void CompositionWriter::fire(const std::string& compositionId, std::uint64_t generation) {
  auto it = compositionWriteTimers_.find(compositionId);
  // Cancelled or rescheduled after this completion was already queued.
  if (it == compositionWriteTimers_.end() || it->second.generation != generation) return;
  // The entry goes before the write, so a failed write leaves nothing pending; the next change or
  // flush after a new change schedules afresh.
  compositionWriteTimers_.erase(it);
  writeQuietly(compositionId);
}

void CompositionWriter::flush() {
  std::vector<std::string> ids;
  for (auto& [id, pending] : compositionWriteTimers_) {
    pending.timer->cancel();
    ids.push_back(id);
  }
  compositionWriteTimers_.clear();
  for (const std::string& id : ids) writeQuietly(id);
}

void CompositionWriter::writeQuietly(const std::string& compositionId) {
  // flush also runs in the destructor, where an escaping exception would end the process. Catching
  // per composition also lets the remaining ones be written after a failure.
  try {
    persistCompositionToFile(core_, compositionId);
  } catch (const std::exception& error) {
    core_.events.console("warn", std::string("Failed to persist composition to file: ") + error.what());
  }
}

CompositionWriter& CoreContext::compositionWriter() {
  return compositionWriter_.getOrMake([this] { return std::make_unique<CompositionWriter>(*this); });
}

void flushCompositionWrites(CoreContext& core) { core.compositionWriter().flush(); }

}  // namespace korvella
