// One application window: a GtkWindow holding its web view, kept by label.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "shell/app_context.hpp"

namespace velmora::shell {

class application;

class window {
 public:
  static result<std::unique_ptr<window>> create(application& app, const window_config& config);
  ~window();
  window(const window&) = delete;
  window& operator=(const window&) = delete;

  const std::string& label() const { return m_label; }
  GtkWindow* gtk_window() const { return m_window; }
  WebKitWebView* web_view() const { return m_web_view; }
  WebKitUserContentManager* content_manager() const { return m_content_manager; }
  application& app() const { return m_app; }

  void present();
  void maximize();
  // Runs a script in the page; the result is dropped.
  void evaluate(const std::string& script);
  // Called with the label when the page is replaced or the window closes.
  void on_page_gone(std::function<void(const std::string&)> hook);
  // The JPEG files the asset protocol has served to this window's pages, so
  // that a print of them can store its photos as these very files. Kept for
  // the window's life: a reloaded page may take them from the cache.
  void note_shown_jpeg(std::string path) { m_shown_jpegs.insert(std::move(path)); }
  std::vector<std::string> shown_jpegs() const {
    return {m_shown_jpegs.begin(), m_shown_jpegs.end()};
  }

 private:
  window(application& app, std::string label);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_close_requested(WebKitWebView*, gpointer self);
  static void on_realized(GtkWidget* widget, gpointer self);
  static gboolean on_quit_key(GtkWidget*, GVariant*, gpointer self);
  void page_gone();
  void disconnect_signals();

  application& m_app;
  std::string m_label;
  // Owned by GTK: the window by the application once added, the web view by
  // the window, the content manager by the web view.
  GtkWindow* m_window = nullptr;
  WebKitWebView* m_web_view = nullptr;
  WebKitUserContentManager* m_content_manager = nullptr;
  std::vector<std::function<void(const std::string&)>> m_page_gone;
  std::set<std::string> m_shown_jpegs;
};

// Whether a refused navigation is handed to the default browser instead.
bool opens_externally(std::string_view uri);

}  // namespace velmora::shell
