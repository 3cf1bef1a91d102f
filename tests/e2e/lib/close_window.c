/* Asks an X window to close as a window manager's close button does: a
 * WM_DELETE_WINDOW message of the WM_PROTOCOLS kind. The display of the
 * end-to-end scenarios has no window manager, so a scenario that closes the
 * program's window the way a teacher does sends this itself.
 *
 *   velmora_close_window WINDOW_ID
 *   velmora_close_window --destroy WINDOW_ID   destroys the window instead, as a
 *                                               crashing window manager can
 */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  int destroy = argc == 3 && strcmp(argv[1], "--destroy") == 0;
  if (argc != 2 && !destroy) {
    fprintf(stderr, "usage: %s [--destroy] WINDOW_ID\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  Window window = (Window)strtoul(argv[argc - 1], NULL, 0);
  if (destroy) {
    XDestroyWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
  }
  XEvent event = {0};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
