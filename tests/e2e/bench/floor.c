/* The floor of the stack: a bare GTK window of the application's size with a WebKitWebView that
 * loads a trivial page, whose script posts one message to a handler with a reply, as the
 * application's bridge does. Prints "first-message <epoch ms>" on stdout when that message
 * arrives, and "first-paint <epoch ms>" when the page reports its first contentful paint (the
 * application's ready moment is measured so); then keeps running, so its memory can be
 * measured, until SIGTERM or SIGINT. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title></head>"
    "<body><p>floor</p><script>"
    "const post = (message) => window.webkit.messageHandlers.floor.postMessage(message);"
    "post('ready');"
    "new PerformanceObserver((list) => {"
    "  for (const entry of list.getEntries())"
    "    if (entry.name === 'first-contentful-paint') post('paint ' + (performance.timeOrigin + entry.startTime));"
    "}).observe({type: 'paint', buffered: true});"
    "</script></body></html>";

static gboolean on_message(WebKitUserContentManager *manager, JSCValue *value,
                           WebKitScriptMessageReply *reply, gpointer data) {
  (void)manager;
  (void)data;
  static gboolean seen = FALSE;
  char *text = jsc_value_to_string(value);
  if (!seen) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    printf("first-message %.3f\n", now.tv_sec * 1e3 + now.tv_nsec / 1e6);
    seen = TRUE;
  }
  if (g_str_has_prefix(text, "paint ")) printf("first-paint %s\n", text + 6);
  fflush(stdout);
  g_free(text);
  JSCValue *answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static gboolean on_signal(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager *manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", NULL);
  WebKitWebContext *context = webkit_web_context_new_ephemeral();
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager, NULL));
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_unix_signal_add(SIGTERM, on_signal, NULL);
  g_unix_signal_add(SIGINT, on_signal, NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
