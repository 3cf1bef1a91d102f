// A window whose X window is destroyed from outside (a crashing window
// manager, XDestroyWindow by another program) is closed as its close button
// would close it: its page takes the keys already handed to it and finishes
// its writes first. The X errors that follow (requests on the window that is
// gone) are logged and survived: the toolkit's own handler ends the program
// on the first one, with what was still on its way to the database.
#pragma once

#include <gtk/gtk.h>

namespace velmora::shell {

// Once per process, on an X11 display; nothing on another backend.
void survive_x_errors(GdkDisplay* display);

// Closes `window` when its X window is destroyed from outside.
void close_when_x_window_lost(GtkWindow* window);

}  // namespace velmora::shell
