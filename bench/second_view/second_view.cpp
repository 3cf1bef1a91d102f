// The anchor of the print window's opening: a second bare web view opened in
// a process that already shows one, as Velmora opens its print window beside
// its main window (same web context and network session, so a web process of
// its own). Both views load a small page from a custom scheme. Once the first
// page is up, it opens the second window, maximized, `--runs` times (closing
// it in between), and prints one line per opening: the milliseconds from the
// window's creation to its page laid out and one frame painted (the page's
// script, run then, sets the title "prête"), as "second view: N ms".
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/render_path.hpp"

namespace {

constexpr char page[] = R"(<!doctype html>
<html lang="fr"><head><meta charset="UTF-8"><title>bare</title>
<style>
  body { margin: 0; font-family: sans-serif; }
  header { background: #1976d2; color: #fff; height: 50px; line-height: 50px; padding: 0 16px; }
  p { margin: 16px; }
</style></head>
<body><header>Impression</header><p>Carnet de suivi des apprentissages</p>
<script>requestAnimationFrame(() => requestAnimationFrame(() => { document.title = 'prête' }))</script>
</body></html>)";

struct bench {
  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitNetworkSession* session = nullptr;
  int runs = 10;
  int done = 0;
  gint64 opened = 0;
  GtkWindow* second = nullptr;
};

void on_request(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
  webkit_uri_scheme_request_finish(request, body, sizeof page - 1, "text/html");
  g_object_unref(body);
}

GtkWindow* open_view(bench* b, GCallback on_title) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", b->context,
                                            "network-session", b->session, nullptr));
  velmora::shell::apply_render_path(webkit_web_view_get_settings(view));
  g_signal_connect(view, "notify::title", on_title, b);
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(b->app));
  gtk_window_set_default_size(window, 800, 1000);
  gtk_window_set_child(window, GTK_WIDGET(view));
  gtk_window_maximize(window);
  webkit_web_view_load_uri(view, "bare://localhost/");
  gtk_window_present(window);
  return window;
}

bool is_ready(WebKitWebView* view) {
  const char* title = webkit_web_view_get_title(view);
  return title && std::strcmp(title, "prête") == 0;
}

void open_second(bench* b);

void on_second_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* b = static_cast<bench*>(data);
  if (!is_ready(view) || !b->second) return;
  std::printf("second view: %.1f ms\n", (g_get_monotonic_time() - b->opened) / 1000.0);
  std::fflush(stdout);
  gtk_window_destroy(b->second);
  b->second = nullptr;
  if (++b->done < b->runs)
    // The closed view's web process goes first, as between two prints.
    g_timeout_add(300, [](gpointer data) {
      open_second(static_cast<bench*>(data));
      return G_SOURCE_REMOVE;
    }, b);
  else
    g_application_quit(G_APPLICATION(b->app));
}

void open_second(bench* b) {
  b->opened = g_get_monotonic_time();
  b->second = open_view(b, G_CALLBACK(&on_second_title));
}

void on_first_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  static bool started = false;
  if (!is_ready(view) || started) return;
  started = true;
  open_second(static_cast<bench*>(data));
}

void on_activate(GtkApplication* app, gpointer data) {
  auto* b = static_cast<bench*>(data);
  b->app = app;
  b->session = webkit_network_session_new_ephemeral();
  velmora::shell::choose_render_path();  // before the context starts any web process
  b->context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(b->context, "bare", &on_request, nullptr, nullptr);
  open_view(b, G_CALLBACK(&on_first_title));
}

}  // namespace

int main(int argc, char** argv) {
  bench b;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) b.runs = std::max(1, std::atoi(argv[i + 1]));
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &b);
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  return status;
}
