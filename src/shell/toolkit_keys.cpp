#include "shell/toolkit_keys.hpp"

#include <array>
#include <vector>

#include "core/log.hpp"

namespace velmora::shell {
namespace {

constexpr const char* log_source = "velmora::shell";

// Takes the place of GtkTextView's own handler of "toggle-cursor-visible".
void ignore_caret_toggle(GtkTextView*, gpointer) {
  core::log_info(log_source,
                 "F7 (the toolkit's caret-mode toggle) ignored: on the web view's hidden text "
                 "view it would end the program");
}

// Takes the place of GtkTextView's own handler of "insert-emoji" (Ctrl+. and
// Ctrl+;): on the web view's hidden text view it opened the toolkit's emoji
// chooser over the page, which the page cannot see or close, and which took
// the next click.
void ignore_emoji_chooser(GtkTextView*, gpointer) {
  core::log_info(log_source, "the toolkit's emoji chooser key ignored: the page cannot see it");
}

// Takes the place of GtkWindow's own handler of "enable-debugging", which
// opens the inspector.
gboolean refuse_inspector(GtkWindow*, gboolean, gpointer) {
  core::log_info(log_source,
                 "the GTK inspector's key ignored: its window can change or end the program");
  return FALSE;
}

// See trim_context_menu.
constexpr std::array refused_actions{
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
    // The toolkit's emoji chooser, which the page cannot see.
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
    // Opening a link from the menu is no click of the teacher's on it, and
    // the window opens only those (in the default browser): the entry did
    // nothing. A click on the link opens it.
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
};

bool refused(WebKitContextMenuItem* item) {
  const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
  for (WebKitContextMenuAction r : refused_actions)
    if (action == r) return true;
  return false;
}

// Answers TRUE, and no menu shows, when nothing is left of it.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  return trim_context_menu(menu) ? TRUE : FALSE;
}

}  // namespace

bool trim_context_menu(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> gone;
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    if (refused(item)) gone.push_back(item);
  }
  for (WebKitContextMenuItem* item : gone) webkit_context_menu_remove(menu, item);
  // Separators alone are no menu.
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next)
    if (!webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(it->data))) return false;
  return true;
}

void disarm_toolkit_keys() {
  static bool done = false;
  if (done) return;
  done = true;
  // The signal exists once the class does; the class is kept for the
  // whole run, as GTK keeps its own.
  g_type_class_ref(GTK_TYPE_TEXT_VIEW);
  g_signal_override_class_handler("toggle-cursor-visible", GTK_TYPE_TEXT_VIEW,
                                  G_CALLBACK(&ignore_caret_toggle));
  g_signal_override_class_handler("insert-emoji", GTK_TYPE_TEXT_VIEW,
                                  G_CALLBACK(&ignore_emoji_chooser));
  // In every window of the process, the toolkit's own dialogs included.
  g_type_class_ref(GTK_TYPE_WINDOW);
  g_signal_override_class_handler("enable-debugging", GTK_TYPE_WINDOW,
                                  G_CALLBACK(&refuse_inspector));
}

void disarm_web_view_keys(WebKitWebView* view) {
  // WebKit's hidden text view is a child of the web view, and focusable: Tab
  // past the page's last field moved the keyboard focus into it, and every
  // key after that went there, lost to the page, until a click. Unfocusable,
  // it still translates the keys WebKit hands it, and Tab goes round the page.
  for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(view)); child;
       child = gtk_widget_get_next_sibling(child))
    if (GTK_IS_TEXT_VIEW(child)) {
      gtk_widget_set_focusable(child, FALSE);
      // Its own menu (the Menu key, Shift+F10): a greyed menu of the hidden
      // view, in place of the page's, whose one live entry opened the emoji
      // chooser. The keys then go on to the page, which shows its own.
      gtk_widget_action_set_enabled(child, "menu.popup", FALSE);
      gtk_widget_action_set_enabled(child, "misc.insert-emoji", FALSE);
    }

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_caret_browsing(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
}

}  // namespace velmora::shell
