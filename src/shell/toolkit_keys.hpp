// Key features of GTK and WebKit that a teacher can set off by accident and
// that have no use in this program, turned off where they start rather than
// by swallowing the keys: every key still reaches the page, in its order.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace velmora::shell {

// Once per process, before the first web view takes a key.
//
// WebKit hands every key to a hidden GtkTextView of its own, to learn which
// editing command GTK binds to it (move the caret, delete a word...). F7 is
// the text view's caret-mode toggle ("toggle-cursor-visible"): on that hidden
// view it starts the caret's blinking where no caret can be shown, and GTK's
// blink callback then fails an assertion and aborts the program, with what
// was still on its way to the database. The toggle is made to do nothing in
// every text view of the process, and so is its emoji chooser (Ctrl+.,
// Ctrl+;), which opened over the page where the page cannot see it and took
// the next click. The GTK inspector (Ctrl+Shift+I and
// Ctrl+Shift+D, where the machine's settings enable those keys) stays closed
// in every window.
void disarm_toolkit_keys();

// For each web view: Tab and Shift+Tab go round the page and never take the
// keyboard focus out of it; caret browsing and the developer tools stay off;
// the context menu (the Menu key, Shift+F10) is the page's, not the hidden
// text view's, and offers no entry that reloads or leaves the page.
void disarm_web_view_keys(WebKitWebView* view);

// Takes out of WebKit's context menu the entries that reload the page (and
// lose what it holds), move it through its history, open another window or
// save to disk: the page is the whole program, and none has a use here. Nor
// "Insert Emoji" (the toolkit's chooser) or "Open Link", which did nothing.
// Whether nothing but separators is left, so that no menu should show.
bool trim_context_menu(WebKitContextMenu* menu);

}  // namespace velmora::shell
