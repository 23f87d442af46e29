#include "src/app/idle_trim.hpp"

#include <glib.h>
#include <malloc.h>

namespace korvella {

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
