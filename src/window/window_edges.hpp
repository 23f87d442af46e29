#pragma once
// Resizing the frameless window with the mouse. With no native frame there are no resize
// borders, so four thin input-only strips lie over the web view's edges (inactive while
// maximised): over them the pointer shows the resize cursor of that edge or corner, and a press
// starts the system's resize from there. The strips draw nothing and take no room, so the page
// keeps the whole window; they belong to the window, so the page's own cursors never fight with
// theirs. GTK thread only.

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkOverlay GtkOverlay;

namespace korvella {

inline constexpr int kEdgeWidth = 4;     // a strip, in logical pixels
inline constexpr int kCornerReach = 16;  // how far a corner reaches along each side

// overlay is the window's child that holds the view; the strips live as long as it does.
void addWindowEdges(GtkWindow* window, GtkOverlay* overlay);

}  // namespace korvella
