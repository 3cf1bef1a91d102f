// The bare window the start-up benchmark compares Velmora against: one GTK 4
// window holding one WebKitGTK 6.0 web view, as large as Velmora's main window,
// loading a small page from a custom scheme. Its page paints a blue tool bar
// and a list of rows, the kind of first screen the benchmark waits for. It
// paints the way Velmora does on this display: the same render path is chosen
// by the same code (VELMORA_RENDER_PATH included), so the two are compared on
// one painting path.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

#include "shell/render_path.hpp"

namespace {

constexpr char page[] = R"(<!doctype html>
<html lang="fr"><head><meta charset="UTF-8"><title>bare</title>
<style>
  body { margin: 0; font-family: sans-serif; }
  header { background: #1976d2; color: #fff; height: 50px; line-height: 50px; padding: 0 16px; }
  li { height: 48px; line-height: 48px; border-bottom: 1px solid #ddd; padding: 0 16px; }
  ul { margin: 0; padding: 0; list-style: none; }
</style></head>
<body><header>Velmora</header><ul>
<li>Alice</li><li>Bruno</li><li>Chloé</li><li>Damien</li><li>Emma</li><li>Farid</li>
</ul></body></html>)";

void on_request(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
  webkit_uri_scheme_request_finish(request, body, sizeof page - 1, "text/html");
  g_object_unref(body);
}

void on_activate(GtkApplication* app, gpointer) {
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  velmora::shell::choose_render_path();  // before the context starts any web process
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", &on_request, nullptr, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "network-session", session, nullptr));
  velmora::shell::apply_render_path(webkit_web_view_get_settings(view));
  g_object_unref(context);
  g_object_unref(session);
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window, "bare");
  gtk_window_set_default_size(window, 800, 1000);
  gtk_window_set_child(window, GTK_WIDGET(view));
  gtk_window_maximize(window);
  webkit_web_view_load_uri(view, "bare://localhost/");
  gtk_window_present(window);
}

}  // namespace

int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
