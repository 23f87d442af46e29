#pragma once
// The composition files' writer. A change to a composition is stored in the database at once
// (with the composition marked unwritten, so a crash before its write loses nothing: the next
// start writes it) and reaches the composition's file later: each change restarts that
// composition's own delay, up to a maximum wait from the first change not yet written, and when
// the delay passes the whole file is rebuilt from the database and written.
//
// States per composition: no write pending, or exactly one pending (an entry of
// compositionWriteTimers_). schedule moves it to pending (restarting the delay); the timer
// firing, clearCompositionTimer and flush move it back. Every entry carries a generation, and a
// timer acts only while its own generation is still the entry's: a completion that asio had
// already queued when the timer was cancelled (cancel cannot recall it) finds its entry gone or
// replaced and does nothing. A write runs from start to end in one go on the loop (SQLite and
// file calls are synchronous there), so no write is ever half-way while a delete runs, and a
// write of a composition whose row is gone writes nothing. Together these keep a deleted
// composition's file from coming back.
//
// Owned by the core loop: every member is called there, and the timers run there.

#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace korvella {

class CoreContext;

inline constexpr std::chrono::milliseconds COMPOSITION_WRITE_DELAY{300};
// The longest a change waits for its write while changes keep coming within the delay.
inline constexpr std::chrono::milliseconds COMPOSITION_WRITE_MAX_WAIT{1000};

class CompositionWriter {
 public:
  explicit CompositionWriter(CoreContext& core);
  // Flushes: what is pending is written before the writer goes.
  ~CompositionWriter();
  CompositionWriter(const CompositionWriter&) = delete;
  CompositionWriter& operator=(const CompositionWriter&) = delete;

  // The delay applies to writes scheduled from now on (tests shorten it).
  void setDelay(std::chrono::milliseconds delay) { delay_ = delay; }
  std::chrono::milliseconds delay() const { return delay_; }
  void setMaxWait(std::chrono::milliseconds maxWait) { maxWait_ = maxWait; }

  // Schedules the composition's write after the delay, replacing a pending one, but no later
  // than the maximum wait after the first change that the pending write holds.
  void debouncedPersistComposition(const std::string& compositionId);
  // Cancels the composition's pending write, if any.
  void clearCompositionTimer(const std::string& compositionId);
  // Runs every pending write now, one after another, and leaves none pending.
  void flush();

  bool hasPendingWrite(const std::string& compositionId) const;
  std::size_t pendingCount() const { return compositionWriteTimers_.size(); }

 private:
  struct PendingWrite {
    std::unique_ptr<asio::steady_timer> timer;
    std::uint64_t generation = 0;
    std::chrono::steady_clock::time_point latest;  // the first change's time plus the maximum wait
  };

  void fire(const std::string& compositionId, std::uint64_t generation);
  // Writes the file; a failure becomes a console warning, as nobody waits for the write.
  void writeQuietly(const std::string& compositionId);

  CoreContext& core_;
  std::chrono::milliseconds delay_ = COMPOSITION_WRITE_DELAY;
  std::chrono::milliseconds maxWait_ = COMPOSITION_WRITE_MAX_WAIT;
  std::map<std::string, PendingWrite> compositionWriteTimers_;
  std::uint64_t nextGeneration_ = 0;
  // Timer completions hold a weak copy: one that runs after the writer is gone does nothing.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

// Rebuilds the composition's file from the database (settings, messages in position order,
// variables by name, the linked tools that still exist), marks the path written and clears the
// composition's unwritten mark. Writes nothing when no change is unwritten or the row is gone;
// when the file changed outside since the rows last matched it, the file is kept and the rows'
// version saved as a conflict copy (composition_file_state.hpp). Throws Error on a failing read
// or write, leaving the unwritten mark for the next start.
void persistCompositionToFile(CoreContext& core, const std::string& compositionId);

// Writes every pending composition file now. The host calls it on the loop before the process
// ends (before it stops the loop), so a change made in the last moments reaches its file; the
// writer's destructor does the same as a last resort.
void flushCompositionWrites(CoreContext& core);

}  // namespace korvella
