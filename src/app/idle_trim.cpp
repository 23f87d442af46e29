/*
 * Keeps one GLib timer that each call to idle() restarts and busy() cancels, so the trim runs only
 * after an unbroken pause.
 */
#include "src/app/idle_trim.hpp"

#include <glib.h>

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
        auto* trim = static_cast<IdleTrim*>(self);
        // Cleared first, as this source ends on return and busy() must not remove it again.
        trim->timer_ = 0;
        trim->trim_();
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace korvella
