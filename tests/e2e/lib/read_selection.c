/* Prints the text of the display's PRIMARY selection, that is what a field
 * holds selected, as its owner gives it (UTF-8). A scenario selects the whole
 * of a field of a native dialog (Ctrl+A) and reads it here, since the dialog
 * has no page to ask.
 *
 *   velmora_read_selection           prints the text
 *   velmora_read_selection --clear   leaves the selection to no one, so that
 *                                    an earlier field's text is not read
 *
 * Exits 1 when no window owns the selection, 2 when the owner gave no text;
 * waits as long as the owner takes to answer (a busy program answers late).
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the display\n");
    return 3;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  if (argc == 2 && strcmp(argv[1], "--clear") == 0) {
    /* Owned by this window, the selection goes to no one when it closes. */
    XSetSelectionOwner(display, XA_PRIMARY, window, CurrentTime);
    XCloseDisplay(display);
    return 0;
  }
  if (XGetSelectionOwner(display, XA_PRIMARY) == None) return 1;
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom property = XInternAtom(display, "VELMORA_SELECTION", False);
  XConvertSelection(display, XA_PRIMARY, utf8, property, window, CurrentTime);
  XEvent event;
  do XNextEvent(display, &event);
  while (event.type != SelectionNotify);
  if (event.xselection.property == None) return 2;
  Atom type;
  int format;
  unsigned long count, left;
  unsigned char* text = NULL;
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                         &format, &count, &left, &text) != Success ||
      !text)
    return 2;
  fwrite(text, 1, count, stdout);
  XFree(text);
  XCloseDisplay(display);
  return 0;
}
