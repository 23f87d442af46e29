/*
 * Turns the pointer's position along the window's sides into a resize cursor or a system resize
 * drag. addWindowEdges lays event boxes over the overlay; their motion and press handlers pass
 * root coordinates to edgeUnder, which makes them window-relative, and edgeAt then picks a corner,
 * a side or nothing. No state is kept between events: the edge is worked out afresh from the
 * window's current size, origin and maximised state. The window travels as the signals' user data,
 * so it has to stay valid for as long as a strip can receive events.
 */
#include "src/window/window_edges.hpp"

#include <gtk/gtk.h>

#include <optional>

namespace korvella {

namespace {

// The edge or corner under (x, y), in window coordinates, if any.
std::optional<GdkWindowEdge> edgeAt(GtkWidget* window, double x, double y) {
  int width = gtk_widget_get_allocated_width(window);
  int height = gtk_widget_get_allocated_height(window);
  constexpr int strip = kEdgeWidth, corner = kCornerReach;
  bool left = x < strip, right = x >= width - strip, top = y < strip, bottom = y >= height - strip;
  bool nearLeft = x < corner, nearRight = x >= width - corner, nearTop = y < corner,
       nearBottom = y >= height - corner;
  // Corners come before sides, because a point in a corner's reach also lies in a side's strip. In
  // a 1400 x 900 window (10, 2) is in the top strip and within 16 of the left, so it gives
  // north-west; (20, 2) gives north; (10, 10) is in no strip and gives nothing.
  if ((top && nearLeft) || (left && nearTop)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && nearRight) || (right && nearTop)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && nearLeft) || (left && nearBottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && nearRight) || (right && nearBottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

const char* cursorName(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  // Each of the enumeration's eight values returns above; this covers a value outside them.
  return "default";
}

bool isMaximized(GtkWidget* window) { return gtk_window_is_maximized(GTK_WINDOW(window)); }

// The pointer in the window's own coordinates.
std::optional<GdkWindowEdge> edgeUnder(GtkWidget* window, double xRoot, double yRoot) {
  // A maximised window reports no edge, so onMotion resets the cursor and onPress lets the press
  // pass.
  if (isMaximized(window)) return std::nullopt;
  int originX = 0, originY = 0;
  // Root coordinates are used because an event's own x and y are relative to the window that
  // received it. With the origin at (100, 50), a pointer at (1498, 300) becomes (1398, 250), the
  // east edge of a 1400-wide window.
  gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
  return edgeAt(window, xRoot - originX, yRoot - originY);
}

gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  GtkWidget* window = GTK_WIDGET(data);
  auto edge = edgeUnder(window, event->x_root, event->y_root);
  // The strips' input-only windows show the cursor of the window below them.
  GdkWindow* surface = gtk_widget_get_window(window);
  GdkCursor* cursor =
      edge ? gdk_cursor_new_from_name(gdk_window_get_display(surface), cursorName(*edge)) : nullptr;
  // A null cursor takes the resize shape away again, which matters when the window was maximised
  // under a resting pointer.
  gdk_window_set_cursor(surface, cursor);
  // GDK keeps its own reference, so this one is dropped. The cursor is null without an edge and
  // also when the theme lacks the name.
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

gboolean onLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
  // Without this the last resize cursor would stay set on the window after the pointer left the
  // strip.
  gdk_window_set_cursor(gtk_widget_get_window(GTK_WIDGET(data)), nullptr);
  return FALSE;
}

gboolean onPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  GtkWidget* window = GTK_WIDGET(data);
  // A double click also sends its own event type after the plain presses, and that must not start
  // another drag.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  auto edge = edgeUnder(window, event->x_root, event->y_root);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(window), *edge, static_cast<int>(event->button),
                               static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time);
  // TRUE ends the event's handling here, so the press that began a resize goes no further.
  return TRUE;
}

GtkWidget* newStrip(GtkAlign horizontal, GtkAlign vertical, GtkWidget* window) {
  GtkWidget* strip = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip), FALSE);
  gtk_event_box_set_above_child(GTK_EVENT_BOX(strip), TRUE);
  gtk_widget_set_halign(strip, horizontal);
  gtk_widget_set_valign(strip, vertical);
  // The strip fills one axis and is kEdgeWidth thick on the other: a top strip (FILL, START)
  // requests (-1, 4), a left one (START, FILL) requests (4, -1), where -1 means no minimum.
  bool across = horizontal == GTK_ALIGN_FILL;
  gtk_widget_set_size_request(strip, across ? -1 : kEdgeWidth, across ? kEdgeWidth : -1);
  // Motion with no button held has to be asked for, or the cursor would not follow the pointer.
  gtk_widget_add_events(strip, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(strip, "motion-notify-event", G_CALLBACK(onMotion), window);
  g_signal_connect(strip, "leave-notify-event", G_CALLBACK(onLeave), window);
  g_signal_connect(strip, "button-press-event", G_CALLBACK(onPress), window);
  return strip;
}

}  // namespace

void addWindowEdges(GtkWindow* window, GtkOverlay* overlay) {
  // Two strips overlap in each corner, but the handlers go by position alone, so it does not
  // matter which of them gets the event.
  const GtkAlign sides[][2] = {{GTK_ALIGN_FILL, GTK_ALIGN_START},
                               {GTK_ALIGN_FILL, GTK_ALIGN_END},
                               {GTK_ALIGN_START, GTK_ALIGN_FILL},
                               {GTK_ALIGN_END, GTK_ALIGN_FILL}};
  for (const auto& side : sides)
    gtk_overlay_add_overlay(overlay, newStrip(side[0], side[1], GTK_WIDGET(window)));
}

}  // namespace korvella
