/* Gives each named keysym a key of its own on the display, once, for the
 * rest of the display's life: every keysym that no key yields yet is put on a
 * key code that yields nothing. xdotool then types é, è, à, ç, ù or a dead
 * key by pressing that key (an XTEST press), as it types a plain letter.
 * Without such a key xdotool maps a scratch key code just before each press
 * and maps it back just after, and a client that reads the press after the
 * map-back sees an unknown key: the letter is lost.
 *
 *   velmora_key_map KEYSYM...      e.g. eacute dead_circumflex Multi_key
 *
 * Prints the keysyms it mapped, one a line; exits 1 when a name is not a
 * keysym or no spare key code is left.
 */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int low = 0, high = 0;
  XDisplayKeycodes(display, &low, &high);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(display, (KeyCode)low, high - low + 1, &per);
  int status = 0;
  for (int a = 1; a < argc; ++a) {
    KeySym wanted = XStringToKeysym(argv[a]);
    if (wanted == NoSymbol) {
      fprintf(stderr, "not a keysym: %s\n", argv[a]);
      status = 1;
      continue;
    }
    int found = 0, spare = -1;
    for (int code = low; code <= high && !found; ++code) {
      int empty = 1;
      for (int i = 0; i < per; ++i) {
        KeySym sym = map[(code - low) * per + i];
        if (sym == wanted) found = 1;
        if (sym != NoSymbol) empty = 0;
      }
      /* The highest empty code: the low ones are the keyboard's own. */
      if (empty) spare = code;
    }
    if (found) continue;
    if (spare < 0) {
      fprintf(stderr, "no spare key code left for %s\n", argv[a]);
      status = 1;
      continue;
    }
    /* The same keysym at every level, so that Shift held or not, it types
     * the same. */
    KeySym syms[2] = {wanted, wanted};
    XChangeKeyboardMapping(display, spare, 2, syms, 1);
    XSync(display, False);
    for (int i = 0; i < per; ++i) map[(spare - low) * per + i] = i < 2 ? wanted : NoSymbol;
    printf("%s\n", argv[a]);
  }
  XFree(map);
  XCloseDisplay(display);
  return status;
}
