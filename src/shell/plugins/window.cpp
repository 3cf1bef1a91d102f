// The window and web view plug-ins: the getters GTK answers cheaply, and
// the maximize toggle. Each reads the window named by `label`, else the
// calling one.
#include <gtk/gtk.h>

#include "core/gobject_ptr.hpp"
#include "shell/application.hpp"
#include "shell/page_print.hpp"
#include "shell/plugins/plugins.hpp"

namespace velmora::shell {
namespace {

using nlohmann::json;

using window_getter = std::function<result<json>(window&)>;

// Wraps a getter as a synchronous operation. The window is looked up again on each call, so the
// operation holds no window pointer that could go stale, and `get` runs only for a window whose
// GTK window exists. The lambda keeps the `env` pointer, so the environment must outlive the
// plug-in.
operation on_window(plugin_env* env, window_getter get) {
  return sync_operation([env, get](const call& c) -> result<json> {
    if (!env->app) return fail("no window is available");
    json label = args_of(c).raw("label");
    // A label that is not a string, such as null, falls back to the window the request came from.
    // A string that matches no window is an error and does not fall back.
    std::string name = label.is_string() ? label.get<std::string>() : c.request.window_label;
    window* w = env->app->find_window(name);
    if (!w || !w->gtk_window()) return fail("window not found: " + name);
    return get(*w);
  });
}

// A window has no surface until it is realized. The state is then an empty set of flags, so a test
// of any one flag comes out false.
GdkToplevelState toplevel_state(window& w) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w.gtk_window()));
  return surface && GDK_IS_TOPLEVEL(surface) ? gdk_toplevel_get_state(GDK_TOPLEVEL(surface))
                                             : static_cast<GdkToplevelState>(0);
}

// GTK measures widgets in logical pixels, and the page is answered in device pixels: 800 by 600 at
// scale 2 gives 1600 by 1200. The scale factor is a whole number.
json physical_size(GtkWidget* widget) {
  int scale = gtk_widget_get_scale_factor(widget);
  return {{"width", gtk_widget_get_width(widget) * scale},
          {"height", gtk_widget_get_height(widget) * scale}};
}

json monitor_json(GdkMonitor* monitor) {
  // No monitor becomes JSON null, which lets callers pass on the result of monitor_of unchecked.
  if (!monitor) return nullptr;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  // Size and position are both multiplied by this monitor's own scale: 1920 by 1080 at x 1920 with
  // scale 2 is answered as 3840 by 2160 at x 3840.
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* name = gdk_monitor_get_connector(monitor);
  // The connector name can be null, and a JSON string cannot be built from a null pointer.
  return {{"name", name ? json(name) : json(nullptr)},
          {"size", {{"width", area.width * scale}, {"height", area.height * scale}}},
          {"position", {{"x", area.x * scale}, {"y", area.y * scale}}},
          {"scaleFactor", scale}};
}

// Null while the window has no surface yet. The monitor is borrowed from the display, so it is not
// released here.
GdkMonitor* monitor_of(window& w) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w.gtk_window()));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.gtk_window()));
  if (surface) return gdk_display_get_monitor_at_surface(display, surface);
  return nullptr;
}

json all_monitors(window& w) {
  GListModel* monitors =
      gdk_display_get_monitors(gtk_widget_get_display(GTK_WIDGET(w.gtk_window())));
  json out = json::array();
  for (guint i = 0, n = g_list_model_get_n_items(monitors); i < n; ++i) {
    // g_list_model_get_item returns a new reference. The smart pointer takes it over and drops it
    // at the end of each turn, after the JSON has copied what it needs.
    auto monitor = gobject_ptr<GdkMonitor>::adopt(GDK_MONITOR(g_list_model_get_item(monitors, i)));
    out.push_back(monitor_json(monitor.get()));
  }
  return out;
}

// Turns a predicate into a getter that answers true or false. The cast matters because GTK
// predicates return gboolean, an int, which JSON would write as 1 or 0.
template <typename F>
window_getter flag(F f) {
  return [f](window& w) -> result<json> { return json(static_cast<bool>(f(w))); };
}

}  // namespace

// The operations capture the pointer `e`, not the local `p`, so they stay valid when the plug-in
// is returned by value. `env` itself must live as long as they do.
plugin window_plugin(plugin_env& env) {
  plugin_env* e = &env;
  plugin p{"window", {}};
  p.operations["get_all_windows"] = sync_operation([e](const call&) -> result<json> {
    json labels = json::array();
    // With no application the list is empty, whereas the operations made by on_window fail in that
    // case.
    if (e->app)
      for (window* w : e->app->windows()) labels.push_back(w->label());
    return labels;
  });
  p.operations["title"] = on_window(e, [](window& w) -> result<json> {
    const char* title = gtk_window_get_title(w.gtk_window());
    // A window that was never given a title returns null here, which is answered as an empty
    // string.
    return json(title ? title : "");
  });
  p.operations["is_maximized"] =
      on_window(e, flag([](window& w) { return gtk_window_is_maximized(w.gtk_window()); }));
  p.operations["is_fullscreen"] =
      on_window(e, flag([](window& w) { return gtk_window_is_fullscreen(w.gtk_window()); }));
  // The mask leaves a flag bit or zero, and `flag` reduces that to a boolean.
  p.operations["is_minimized"] = on_window(
      e, flag([](window& w) { return toplevel_state(w) & GDK_TOPLEVEL_STATE_MINIMIZED; }));
  p.operations["is_focused"] =
      on_window(e, flag([](window& w) { return gtk_window_is_active(w.gtk_window()); }));
  p.operations["is_decorated"] =
      on_window(e, flag([](window& w) { return gtk_window_get_decorated(w.gtk_window()); }));
  p.operations["is_resizable"] =
      on_window(e, flag([](window& w) { return gtk_window_get_resizable(w.gtk_window()); }));
  // Answers the same condition that internal_toggle_maximize tests before it acts, so the two must
  // change together.
  p.operations["is_maximizable"] =
      on_window(e, flag([](window& w) { return gtk_window_get_resizable(w.gtk_window()); }));
  // The answer is constant, but going through on_window still makes an unknown label an error.
  p.operations["is_minimizable"] = on_window(e, flag([](window&) { return true; }));
  p.operations["is_closable"] =
      on_window(e, flag([](window& w) { return gtk_window_get_deletable(w.gtk_window()); }));
  p.operations["is_visible"] = on_window(
      e, flag([](window& w) { return gtk_widget_get_visible(GTK_WIDGET(w.gtk_window())); }));
  p.operations["is_enabled"] = on_window(
      e, flag([](window& w) { return gtk_widget_get_sensitive(GTK_WIDGET(w.gtk_window())); }));
  p.operations["is_always_on_top"] = on_window(e, flag([](window&) { return false; }));
  p.operations["scale_factor"] = on_window(e, [](window& w) -> result<json> {
    return json(gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window())));
  });
  p.operations["inner_size"] = on_window(
      e, [](window& w) -> result<json> { return physical_size(GTK_WIDGET(w.web_view())); });
  p.operations["outer_size"] = on_window(
      e, [](window& w) -> result<json> { return physical_size(GTK_WIDGET(w.gtk_window())); });
  p.operations["theme"] = on_window(e, [](window&) -> result<json> {
    gboolean dark = FALSE;
    // g_object_get writes a gboolean through the pointer, so the variable must have that type and
    // not bool. The setting belongs to the default settings object, so the answer is the same for
    // every window.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return json(dark ? "dark" : "light");
  });
  p.operations["current_monitor"] =
      on_window(e, [](window& w) -> result<json> { return monitor_json(monitor_of(w)); });
  p.operations["primary_monitor"] = on_window(e, [](window& w) -> result<json> {
    // GTK names no primary monitor; the first one the display lists stands in.
    json monitors = all_monitors(w);
    // An empty list would have no element 0 to read, so it is answered as null.
    return monitors.empty() ? json(nullptr) : monitors[0];
  });
  p.operations["available_monitors"] =
      on_window(e, [](window& w) -> result<json> { return all_monitors(w); });
  p.operations["internal_toggle_maximize"] = on_window(e, [](window& w) -> result<json> {
    // A window that cannot be resized is left as it is, and the call still succeeds with null.
    // Maximizing is a request to the window system, so is_maximized may not show the change at
    // once.
    if (gtk_window_get_resizable(w.gtk_window())) {
      if (gtk_window_is_maximized(w.gtk_window()))
        gtk_window_unmaximize(w.gtk_window());
      else
        gtk_window_maximize(w.gtk_window());
    }
    return json(nullptr);
  });
  return p;
}

// Builds the web view operations on the same lookup as the window ones. `print` does its own
// lookup, because its answer comes later and on_window answers at once.
plugin webview_plugin(plugin_env& env) {
  plugin_env* e = &env;
  plugin p{"webview", {}};
  p.operations["get_all_webviews"] = sync_operation([e](const call&) -> result<json> {
    json views = json::array();
    // Each window is listed as one web view that shares its label, so a web view label can be
    // looked up as a window label.
    if (e->app)
      for (window* w : e->app->windows())
        views.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
    return views;
  });
  p.operations["webview_size"] = on_window(
      e, [](window& w) -> result<json> { return physical_size(GTK_WIDGET(w.web_view())); });
  p.operations["webview_position"] = on_window(e, [](window&) -> result<json> {
    // The web view fills its window.
    return json{{"x", 0}, {"y", 0}};
  });
  // Answers once the print has ended (see page_print.hpp): true when it was
  // printed, false when the user cancelled the print dialog, or the failure.
  p.operations["print"] = [e](call& c) {
    if (!e->app) return c.answer->reject("no window is available");
    json label = args_of(c).raw("label");
    std::string name = label.is_string() ? label.get<std::string>() : c.request.window_label;
    window* w = e->app->find_window(name);
    if (!w || !w->web_view()) return c.answer->reject("window not found: " + name);
    // The callback keeps its own copy of the answer handle, because `c` is only a reference and
    // may be gone when the print ends.
    print_page(*w, [answer = c.answer](result<bool> printed) { answer_with(answer, printed); });
  };
  return p;
}

}  // namespace velmora::shell
