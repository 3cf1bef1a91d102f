#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace velmora::shell {

// Keeps a click behind the keys typed before it. The web view sends key
// presses to its web process one at a time, each once the page has taken the
// one before, and pointer events on a queue of their own: when the page is
// slow to take keys (a busy machine, a quick typist), a click can overtake the
// last keys typed, move the focus, and those keys then land in the field
// clicked, lost for the one typed into.
//
// A button press or release that comes while keys sent to `view` may still be
// on their way is held in `window` until the page has seen as many key presses
// as the view was sent (the bridge's page script counts them), then put back in
// the display's event queue in its order. A click is held at most a second.
void keep_clicks_behind_keys(GtkWindow* window, WebKitWebView* view);

}  // namespace velmora::shell
