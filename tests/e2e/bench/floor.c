/* The floor of the stack: a bare GTK window of the application's size with a WebKitWebView that
 * loads a trivial page, whose script posts one message to a handler with a reply, as the
 * application's bridge does; then keeps running, so its memory can be measured, until SIGTERM or
 * SIGINT. With KORVELLA_STARTUP_TRACE naming a file it appends "<moment> <epoch ms>" lines to it
 * at the moments the application's host notes too (main, GTK ready, the web process launched,
 * the load started, committed and finished, the window shown, the page's first call), so the
 * start-up benchmark can set them side by side. With --automation it lets WebDriver drive its
 * view under the application's name, as the application does. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

static FILE *trace_file;

static void trace(const char *moment) {
  if (!trace_file) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  fprintf(trace_file, "%s %.3f\n", moment, now.tv_sec * 1e3 + now.tv_nsec / 1e6);
  fflush(trace_file);
}

static gboolean on_message(WebKitUserContentManager *manager, JSCValue *value,
                           WebKitScriptMessageReply *reply, gpointer data) {
  (void)manager;
  (void)data;
  char *text = jsc_value_to_string(value);
  if (strcmp(text, "ready") == 0) trace("page first call");
  if (g_str_has_prefix(text, "paint ") && trace_file) {
    fprintf(trace_file, "page first paint %s\n", text + 6);
    fflush(trace_file);
  }
  g_free(text);
  JSCValue *answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static void on_web_process(WebKitWebContext *context, gpointer data) {
  (void)context;
  (void)data;
  trace("web process launched");
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_COMMITTED) trace("page committed");
  if (event == WEBKIT_LOAD_FINISHED) trace("page loaded");
}

static WebKitWebView *create_web_view(WebKitAutomationSession *session, gpointer view) {
  (void)session;
  return WEBKIT_WEB_VIEW(view);
}

static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer view) {
  (void)context;
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Korvella");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view), view);
}

static void on_close(WebKitWebView *view, gpointer window) {
  (void)view;
  gtk_window_close(GTK_WINDOW(window));
}

static gboolean on_signal(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  const char *trace_path = getenv("KORVELLA_STARTUP_TRACE");
  if (trace_path && *trace_path) trace_file = fopen(trace_path, "a");
  trace("main");
  gtk_init(&argc, &argv);
  trace("gtk ready");
  gboolean automation = argc > 1 && strcmp(argv[1], "--automation") == 0;
  WebKitUserContentManager *manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", NULL);
  WebKitWebContext *context = webkit_web_context_new_ephemeral();
  if (automation) webkit_web_context_set_automation_allowed(context, TRUE);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            manager, "is-controlled-by-automation", automation, NULL));
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_web_process), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  if (automation) {
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
    g_signal_connect(view, "close", G_CALLBACK(on_close), window);
  }
  g_unix_signal_add(SIGTERM, on_signal, NULL);
  g_unix_signal_add(SIGINT, on_signal, NULL);
  trace("window built");
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
  trace("load started");
  gtk_widget_show_all(window);
  trace("window shown");
  gtk_main();
  return 0;
}
