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
// the page's own answers, not by time: the page counts the key events it
// receives (src/shell/bridge.js), and it is asked again and again; a round of
// asking sent after the previous answer has come back finds every key that
// WebKit still queued delivered, because WebKit sends its next queued key as
// soon as the page has taken the one before and before that answer reaches
// us. So once the count is the number of keys handed over, or stops moving
// over such a round, no key before the click is left on its way. A page that
// can take no more keys (its web process gone, a new document) ends the hold
// at once. A page WebKit finds unresponsive is most often only slow on a busy
// machine, so that alone ends nothing: the teacher's next click while it does
// not answer lets the held ones through, so a hung page never keeps a click.
//
// A request to close `window` waits the same way for the keys, then for the
// page's writes still on their way (bridge.js `settled`), then closes it; a
// second request while the page does not answer closes it at once.
// `label` names the window in the log.
void keep_clicks_behind_keys(GtkWindow* window, WebKitWebView* view, const std::string& label);

}  // namespace velmora::shell
