// The toolkit key features the shell turns off, on real GTK and WebKit
// objects (a display is needed; without one the tests are skipped).
#include "shell/toolkit_keys.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::shell {
namespace {

class toolkit_keys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check()) GTEST_SKIP() << "no display";
    disarm_toolkit_keys();
  }
};

// The emoji chooser's keys are bound to this signal in every text view:
// no chooser opens (none is a child of the view afterwards).
TEST_F(toolkit_keys, the_emoji_chooser_of_text_views_does_not_open) {
  GtkWidget* window = gtk_window_new();
  GtkWidget* view = gtk_text_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  g_signal_emit_by_name(view, "insert-emoji");
  int choosers = 0;
  for (GtkWidget* c = gtk_widget_get_first_child(view); c; c = gtk_widget_get_next_sibling(c))
    if (GTK_IS_EMOJI_CHOOSER(c)) ++choosers;
  EXPECT_EQ(choosers, 0);
  gtk_window_destroy(GTK_WINDOW(window));
}

// F7 is bound to this signal in every text view, WebKit's hidden one
// included; the caret's state stays as it was.
TEST_F(toolkit_keys, the_caret_toggle_of_text_views_does_nothing) {
  GtkWidget* view = g_object_ref_sink(gtk_text_view_new());
  for (gboolean visible : {gboolean{TRUE}, gboolean{FALSE}}) {
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), visible);
    g_signal_emit_by_name(view, "toggle-cursor-visible");
    EXPECT_EQ(gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(view)), visible);
  }
  // Called again (a second application in one process), it stays one override.
  disarm_toolkit_keys();
  g_signal_emit_by_name(view, "toggle-cursor-visible");
  EXPECT_FALSE(gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(view)));
  g_object_unref(view);
}

// WebKit's hidden text view, a child of the web view, never takes the
// keyboard focus (Tab past the page's last field moved it there).
TEST_F(toolkit_keys, no_text_view_in_the_web_view_takes_the_focus) {
  GtkWidget* window = gtk_window_new();
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  auto focusable_text_views = [&] {
    int n = 0;
    for (GtkWidget* c = gtk_widget_get_first_child(view); c; c = gtk_widget_get_next_sibling(c))
      if (GTK_IS_TEXT_VIEW(c) && gtk_widget_get_focusable(c)) ++n;
    return n;
  };
  ASSERT_EQ(focusable_text_views(), 1) << "WebKit keeps no hidden text view any more";
  disarm_web_view_keys(WEBKIT_WEB_VIEW(view));
  EXPECT_EQ(focusable_text_views(), 0);
  gtk_window_destroy(GTK_WINDOW(window));
}

std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> out;
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next)
    out.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(it->data)));
  return out;
}

WebKitContextMenu* menu_of(std::vector<WebKitContextMenuAction> actions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (auto action : actions)
    webkit_context_menu_append(menu, action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                         ? webkit_context_menu_item_new_separator()
                                         : webkit_context_menu_item_new_from_stock_action(action));
  return menu;
}

TEST_F(toolkit_keys, the_context_menu_keeps_editing_and_loses_reload_and_history) {
  // WebKit's menu in an editable field: the editing entries stay, the
  // toolkit's emoji chooser goes.
  WebKitContextMenu* editing =
      menu_of({WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
               WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
               WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI});
  EXPECT_FALSE(trim_context_menu(editing));
  EXPECT_EQ(actions_of(editing).size(), 5u);
  g_object_unref(editing);

  // On a link: copying its address stays; opening it, which did nothing, goes.
  WebKitContextMenu* link = menu_of({WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                                     WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                                     WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                                     WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD});
  EXPECT_FALSE(trim_context_menu(link));
  EXPECT_EQ(actions_of(link), std::vector<WebKitContextMenuAction>{
                                  WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD});
  g_object_unref(link);

  // Its menu on the page itself: nothing is left, and no menu shows.
  WebKitContextMenu* page =
      menu_of({WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
               WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
               WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT});
  EXPECT_TRUE(trim_context_menu(page));
  g_object_unref(page);

  // On a picture: copying stays, opening and saving go.
  WebKitContextMenu* picture = menu_of({WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
                                        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
                                        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
                                        WEBKIT_CONTEXT_MENU_ACTION_RELOAD});
  EXPECT_FALSE(trim_context_menu(picture));
  EXPECT_EQ(actions_of(picture), std::vector<WebKitContextMenuAction>{
                                     WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD});
  g_object_unref(picture);
}

}  // namespace
}  // namespace velmora::shell
