#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

namespace velmora::shell {

// Keeps what the teacher types ahead of what she does next. The web view
// sends key presses to its web process one at a time, each once the page has
// taken the one before, and pointer events on a queue of their own: when the
// page is slow to take keys (a busy machine, a quick typist), a click could
// overtake the last keys typed, move the focus, and those keys would then land
// in the field clicked, lost for the one typed into. Closing the window could
// likewise drop keys still on their way and writes the page has not finished.
//
// A button press or release in `view` that comes after keys were handed to
// the view is held until every one of those keys is done in the page, then
// put back in the display's event queue in its order. "Done" is decided by
// the page's own count, not by time: the page counts the key events it
// receives (src/shell/bridge.js), and it is asked again and again until its
// count reaches the keys handed over before the click. A page that can take
// no more keys (its web process gone, a new document) ends the hold at once.
// Nothing else ends it by itself: a page WebKit finds unresponsive, or whose
// count stands still, is most often only slow on a busy machine, where keys
// still queued can wait a long time. Then the teacher decides: her next click
// lets the held ones through, so a hung page, or a key that never reaches
// the page, never keeps a click for good. A page that is not ours has no
// count, and nothing is held for it.
//
// A request to close `window` waits the same way for the keys, then for the
// page's writes still on their way (bridge.js `settled`), then closes it; a
// second request goes on without the keys when the page's count stands
// still, and closes at once when the page does not answer.
// `label` names the window in the log.
void keep_clicks_behind_keys(GtkWindow* window, WebKitWebView* view, const std::string& label);

}  // namespace velmora::shell
