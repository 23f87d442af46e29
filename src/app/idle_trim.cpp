#include "src/app/idle_trim.hpp"

#include <glib.h>
#include <malloc.h>

namespace korvella {

void keepLargeBlocksApart() {
  // Setting the threshold fixes it (glibc otherwise raises it to the largest block freed, up to
  // 32 MiB); 256 KiB keeps the many small and mid-sized blocks in the arenas.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

IdleTrim::~IdleTrim() { busy(); }

void IdleTrim::busy() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
}

void IdleTrim::idle() {
  busy();
  timer_ = g_timeout_add(
      kPauseMs,
      [](gpointer self) -> gboolean {
        static_cast<IdleTrim*>(self)->timer_ = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace korvella
