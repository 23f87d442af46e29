#pragma once
// Gives memory that a burst of core calls freed back to the system once the calls have paused.
// glibc keeps the freed pages of its arenas resident (the core thread's above all, where the
// start-up sync and the first lists build and drop tens of MiB), so without a trim they would
// count against the process for as long as it runs. Runs on the GTK thread; the trim itself is
// the owner's (the core loop's, which also empties the database's page cache on its thread).

#include <functional>
#include <utility>

namespace korvella {

class IdleTrim {
 public:
  static constexpr unsigned kPauseMs = 1000;

  explicit IdleTrim(std::function<void()> trim) : trim_(std::move(trim)) {}
  ~IdleTrim();
  IdleTrim(const IdleTrim&) = delete;
  IdleTrim& operator=(const IdleTrim&) = delete;

  // A call began: no trim while calls run.
  void busy();
  // Every call has ended: trims once kPauseMs pass without a new one.
  void idle();

 private:
  std::function<void()> trim_;
  unsigned timer_ = 0;
};

}  // namespace korvella
