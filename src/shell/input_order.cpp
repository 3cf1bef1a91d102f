#include "shell/input_order.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::shell {
namespace {

// A click that follows the last key by more than this cannot overtake it.
constexpr std::int64_t recent_key_us = 1'000'000;
// Longest a click is held, and the interval at which the page is asked.
constexpr std::int64_t longest_hold_us = 1'000'000;
constexpr guint ask_again_ms = 8;

struct guard {
  GtkWindow* window;
  WebKitWebView* view;
  // Key presses sent to the view since the page was loaded, and the last
  // count the page gave.
  std::int64_t sent = 0;
  std::int64_t seen = 0;
  std::int64_t last_key_us = 0;
  // Held events in their order, and those put back, which pass when they
  // come again.
  std::vector<GdkEvent*> held;
  std::vector<GdkEvent*> replaying;
  std::int64_t held_since_us = 0;
  bool asking = false;
  bool alive = true;
  guint timer = 0;

  ~guard() {
    if (timer) g_source_remove(timer);
    if (view) {
      g_signal_handlers_disconnect_by_data(view, this);
      g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
    for (GdkEvent* e : held) gdk_event_unref(e);
  }
};

void ask_page(guard* g);

void release(guard* g) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(g->window));
  std::vector<GdkEvent*> events;
  events.swap(g->held);
  for (GdkEvent* e : events) {
    g->replaying.push_back(e);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_display_put_event(display, e);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gdk_event_unref(e);
  }
}

gboolean ask_later(gpointer data) {
  auto* g = static_cast<guard*>(data);
  g->timer = 0;
  ask_page(g);
  return G_SOURCE_REMOVE;
}

void on_count(GObject* source, GAsyncResult* result, gpointer data) {
  auto* g = static_cast<guard*>(data);
  g->asking = false;
  if (!g->alive) {
    // The window went while the page was asked.
    delete g;
    return;
  }
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    if (jsc_value_is_number(value)) g->seen = static_cast<std::int64_t>(jsc_value_to_double(value));
    g_object_unref(value);
  } else {
    g_clear_error(&error);
  }
  if (g->held.empty()) return;
  if (g->seen >= g->sent) {
    release(g);
  } else if (g_get_monotonic_time() - g->held_since_us >= longest_hold_us) {
    // The page will not see the rest (a key it never receives): counted as
    // seen, so the next clicks are not held for it.
    g->sent = g->seen;
    release(g);
  } else {
    g->timer = g_timeout_add(ask_again_ms, &ask_later, g);
  }
}

void ask_page(guard* g) {
  if (!g->alive || g->asking || g->timer) return;
  if (!g->view) {
    release(g);
    return;
  }
  g->asking = true;
  // The bridge's page script counts them (src/shell/bridge.js).
  static const std::string script = "window.__VELMORA_INTERNALS__.keysSeen()";
  webkit_web_view_evaluate_javascript(g->view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, &on_count, g);
}

gboolean on_key(GtkEventControllerKey* controller, guint, guint, GdkModifierType, gpointer data) {
  auto* g = static_cast<guard*>(data);
  GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
  if (event && gdk_key_event_is_modifier(event)) return GDK_EVENT_PROPAGATE;
  if (g->view && gtk_widget_has_focus(GTK_WIDGET(g->view))) {
    ++g->sent;
    g->last_key_us = g_get_monotonic_time();
  }
  return GDK_EVENT_PROPAGATE;
}

gboolean on_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
  auto* g = static_cast<guard*>(data);
  const GdkEventType type = gdk_event_get_event_type(event);
  if (type != GDK_BUTTON_PRESS && type != GDK_BUTTON_RELEASE) return GDK_EVENT_PROPAGATE;
  for (auto it = g->replaying.begin(); it != g->replaying.end(); ++it)
    if (*it == event) {
      g->replaying.erase(it);
      return GDK_EVENT_PROPAGATE;
    }
  const std::int64_t now = g_get_monotonic_time();
  // A release whose press is held stays behind it.
  if (g->held.empty() && (g->seen >= g->sent || now - g->last_key_us > recent_key_us))
    return GDK_EVENT_PROPAGATE;
  if (g->held.empty()) g->held_since_us = now;
  g->held.push_back(gdk_event_ref(event));
  ask_page(g);
  return GDK_EVENT_STOP;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* g = static_cast<guard*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document counts from nought.
  g->sent = 0;
  g->seen = 0;
}

}  // namespace

void keep_clicks_behind_keys(GtkWindow* window, WebKitWebView* view) {
  auto* g = new guard{window, view};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&g->view));

  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(&on_key), g);
  gtk_widget_add_controller(GTK_WIDGET(window), keys);

  GtkEventController* clicks = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(clicks, GTK_PHASE_CAPTURE);
  g_signal_connect(clicks, "event", G_CALLBACK(&on_event), g);
  gtk_widget_add_controller(GTK_WIDGET(window), clicks);

  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), g);
  // The guard goes with the window; an answer of the page still on its way
  // then finds it marked gone and frees it.
  g_object_set_data_full(
      G_OBJECT(window), "velmora-input-order", g, +[](gpointer data) {
        auto* me = static_cast<guard*>(data);
        me->alive = false;
        if (!me->asking) delete me;
      });
}

}  // namespace velmora::shell
