#include "src/window/window_controls.hpp"

#include "core/util/error.hpp"

#include <gtk/gtk.h>

namespace korvella {

WindowControls::WindowControls(GtkWindow* window, GtkWidget* view) : window_(window), view_(view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(&WindowControls::onButtonPress), this);
}

WindowControls::~WindowControls() {
  // A destroyed view has dropped its handlers already; this finds none then.
  g_signal_handlers_disconnect_by_data(view_, this);
  if (lastPress_) gdk_event_free(lastPress_);
}

int WindowControls::onButtonPress(GtkWidget*, GdkEventButton* event, void* data) {
  auto* self = static_cast<WindowControls*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;  // a double click's second press starts no move
  if (self->lastPress_) gdk_event_free(self->lastPress_);
  self->lastPress_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  return FALSE;  // the page still gets the press
}

bool WindowControls::isButtonStillDown() const {
  if (!lastPress_) return false;
  const GdkEventButton& press = lastPress_->button;
  GdkDevice* device = gdk_event_get_device(lastPress_);
  GdkWindow* window = gtk_widget_get_window(view_);
  if (!device || !window) return false;
  GdkModifierType state{};
  gdk_window_get_device_position(window, device, nullptr, nullptr, &state);
  guint mask = press.button >= 1 && press.button <= 5 ? (GDK_BUTTON1_MASK << (press.button - 1)) : 0;
  return (state & mask) != 0;
}

void WindowControls::startDragging() {
  // A press released before the call arrived (a quick click) moves nothing; that is no failure.
  if (!isButtonStillDown()) return;
  const GdkEventButton& press = lastPress_->button;
  gtk_window_begin_move_drag(window_, static_cast<int>(press.button), static_cast<int>(press.x_root),
                             static_cast<int>(press.y_root), press.time);
  gdk_event_free(lastPress_);
  lastPress_ = nullptr;
}

void WindowControls::run(const std::string& command) {
  if (command == "start_dragging") {
    startDragging();
  } else if (command == "minimize") {
    gtk_window_iconify(window_);
  } else if (command == "toggle_maximize") {
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
  } else if (command == "close") {
    gtk_window_close(window_);
  } else {
    throw Error("Unknown window command: " + command);
  }
}

}  // namespace korvella
