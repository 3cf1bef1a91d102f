// The running application: one GtkApplication, the web context shared by all
// windows with the page and asset protocols, and the windows by label.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/gobject_ptr.hpp"
#include "core/result.hpp"
#include "shell/app_context.hpp"
#include "shell/scope.hpp"
#include "shell/window.hpp"

namespace velmora::shell {

struct application_options {
  bool automation = false;  // started by WebKitWebDriver
  // Called for every web view before its page loads, to attach the bridge.
  std::vector<std::function<void(window&)>> on_web_view;
  // Called once the main loop runs, before the configured windows open.
  std::vector<std::function<result<void>(class application&)>> on_setup;
};

class application {
 public:
  static result<std::unique_ptr<application>> create(app_context context,
                                                     application_options options);
  ~application();
  application(const application&) = delete;
  application& operator=(const application&) = delete;

  // Enters the main loop; returns once the last window has closed or the
  // application quit. Fails when set-up failed.
  result<int> run(const char* program_name);
  void quit();
  // What Ctrl+Q does: every window is closed as its close button would
  // close it, so each one goes once its page has taken the keys typed and
  // finished the writes it has under way; the program ends with the last.
  void close_all_windows();
  // Ends the main loop; run() then returns `code`.
  void exit(int code);

  const app_context& context() const { return m_context; }
  bool automation() const { return m_options.automation; }
  GtkApplication* gtk_app() const { return m_app.get(); }
  WebKitWebContext* web_context() const { return m_web_context.get(); }
  WebKitNetworkSession* network_session() const { return m_session.get(); }

  window* find_window(const std::string& label) const;
  // The windows still open, not those destroyed and awaiting removal.
  std::vector<window*> windows() const;
  result<window*> create_window(const window_config& config);
  // Drops a window whose GtkWindow was destroyed, after the destroy signal.
  void forget_window(const std::string& label);
  void attach_web_view(window& w);

 private:
  application(app_context context, application_options options);
  static void on_activate(GtkApplication*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer self);
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);
  void open_configured_windows();

  app_context m_context;
  application_options m_options;
  gobject_ptr<GtkApplication> m_app;
  gobject_ptr<WebKitWebContext> m_web_context;
  gobject_ptr<WebKitNetworkSession> m_session;
  std::shared_ptr<const path_scope> m_asset_scope;
  std::map<std::string, std::unique_ptr<window>> m_windows;
  std::vector<std::string> m_setup_errors;
  bool m_activated = false;
  std::optional<int> m_exit_code;
  // Expires when the application goes; checked by work posted for later.
  std::shared_ptr<const void> m_alive = std::make_shared<int>(0);
};

}  // namespace velmora::shell
