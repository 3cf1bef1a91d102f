#include "shell/x11_window_loss.hpp"

#include <gdk/x11/gdkx.h>

#include <string>

#include "core/log.hpp"

namespace velmora::shell {
namespace {

using x_error_handler = int (*)(Display*, XErrorEvent*);
x_error_handler toolkit_handler = nullptr;

// Every X error is logged, then handed to the toolkit, which finds it under
// the error trap kept open for the whole run and so does not end the program.
int log_x_error(Display* display, XErrorEvent* error) {
  char text[128] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  core::log_warn("velmora::shell", std::string("X error survived: ") + text + " (request " +
                                       std::to_string(error->request_code) + ", resource " +
                                       std::to_string(error->resourceid) + ")");
  return toolkit_handler ? toolkit_handler(display, error) : 0;
}

gboolean on_x_event(GdkX11Display*, XEvent* event, gpointer data) {
  auto* window = GTK_WINDOW(data);
  if (event->type != DestroyNotify) return FALSE;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return FALSE;
  if (event->xdestroywindow.window != gdk_x11_surface_get_xid(surface)) return FALSE;
  core::log_warn("velmora::shell",
                 "the window was destroyed from outside: closing it once its page is done");
  // The toolkit is not told: it would take its window for gone at once and
  // drop the keys already read for it, which still go to the page first. The
  // close request comes after them; drawing into the window that is gone
  // meanwhile makes X errors, which are survived.
  g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer data) -> gboolean {
        gtk_window_close(GTK_WINDOW(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window), g_object_unref);
  return TRUE;
}

}  // namespace

void survive_x_errors(GdkDisplay* display) {
  static bool done = false;
  if (done || !GDK_IS_X11_DISPLAY(display)) return;
  done = true;
  // Never popped: errors outside the toolkit's own traps fall in this one.
  gdk_x11_display_error_trap_push(display);
  toolkit_handler = XSetErrorHandler(&log_x_error);
}

void close_when_x_window_lost(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!GDK_IS_X11_DISPLAY(display)) return;
  survive_x_errors(display);
  g_signal_connect_object(display, "xevent", G_CALLBACK(&on_x_event), window,
                          G_CONNECT_DEFAULT);
}

}  // namespace velmora::shell
