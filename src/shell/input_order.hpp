#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>
#include <string_view>

namespace velmora::shell {

// Keeps what the teacher types and clicks in the order she did it. The web
// view sends key events to its web process one at a time, each once the page
// has taken the one before, and pointer events on a queue of their own: when
// the page is slow to take keys (a busy machine, a quick typist), a click
// could overtake the last keys typed, move the focus, and those keys would
// then land in the field clicked, lost for the one typed into; and keys typed
// right after a click could overtake it and land in the field the click was
// leaving (the "Bilan" under a dialog that opens). Closing the window could
// likewise drop keys still on their way and writes the page has not finished.
//
// A button press or release in `view` that comes after keys were handed to
// the view is held until the page has received every one of those keys; a
// key that comes while anything is held is held behind it, until the page has
// received the clicks before it. Held events are put back in the display's
// event queue in their order. "Received" is decided by the page's own counts,
// not by time: the page counts the keys released and the mouse buttons
// pressed or released that it receives (src/shell/bridge.js), as the window
// counts what it hands the view, and it is asked again and again until its
// counts reach what was handed over before the held event. Releases are
// counted, not presses, because an input method takes some presses for itself
// (a dead key, Compose) and the page then gets no keydown for them; every
// release reaches it. A page that counts more than it was handed (input the
// window never saw) is not believed: the hold then waits until its count
// stands still, and counts from there.
//
// A page that can take no more input (its web process gone, a new document)
// ends the hold at once. Nothing else ends a held click by itself: a page
// WebKit finds unresponsive, or whose count stands still, is most often only
// slow on a busy machine, where keys still queued can wait a long time. Then
// the teacher decides: her next click lets the held ones through, so a hung
// page, or a key that never reaches the page, never keeps a click for good.
// Keys held behind a click the page does not count go once its count has
// stood still for many rounds of asking: typing is never kept back for good.
// A page that is not ours has no count, and nothing is held for it.
//
// Keys with the Super key held are the desktop's shortcuts: the page never
// gets them (the web view typed Super+a as an "a").
//
// A request to close `window` waits the same way for the keys, then for the
// page's writes still on their way (bridge.js `settled`), then closes it; a
// second request goes on without the keys when the page's count stands
// still, and closes at once when the page does not answer.
// `label` names the window in the log.
void keep_clicks_behind_keys(GtkWindow* window, WebKitWebView* view, const std::string& label);

// The script body the window runs in its page to ask `ask` ("seen",
// "settled"): src/shell/input_order.js called with { ask }, the value written
// by the JSON library. Its answer is a JSON text.
std::string page_question(std::string_view ask);

}  // namespace velmora::shell
