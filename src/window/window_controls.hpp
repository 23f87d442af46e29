#pragma once
// The window commands of the page's own title bar: start_dragging, minimize, toggle_maximize and
// close. GTK thread only.
//
// Inside a bridge callback GTK has no current event, so a system move cannot start from "now":
// the view's last button press is kept, and a move starts from it only while that button is
// still held.

#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;
typedef struct _GdkEventButton GdkEventButton;

namespace korvella {

class WindowControls {
 public:
  WindowControls(GtkWindow* window, GtkWidget* view);
  ~WindowControls();
  WindowControls(const WindowControls&) = delete;
  WindowControls& operator=(const WindowControls&) = delete;

  // Throws Error for a command it does not know.
  void run(const std::string& command);

 private:
  static int onButtonPress(GtkWidget* view, GdkEventButton* event, void* self);
  void startDragging();
  bool isButtonStillDown() const;

  GtkWindow* window_;
  GtkWidget* view_;
  GdkEvent* lastPress_ = nullptr;  // owned copy
};

}  // namespace korvella
