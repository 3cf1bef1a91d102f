#include "shell/window.hpp"

#include "core/gobject_ptr.hpp"
#include "core/log.hpp"
#include "shell/application.hpp"
#include "shell/bridge.hpp"
#include "shell/input_order.hpp"
#include "shell/page_protocol.hpp"
#include "shell/render_path.hpp"
#include "shell/toolkit_keys.hpp"
#include "shell/x11_window_loss.hpp"

namespace velmora::shell {

namespace {

void on_browser_launched(GObject*, GAsyncResult* res, gpointer data) {
  gchar_ptr uri(static_cast<gchar*>(data));
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(res, &raw)) {
    gerror_ptr error(raw);
    core::log_warn("velmora::shell", std::string("cannot open ") + uri.get() + ": " + raw->message);
  }
}

// Whether a navigation is the teacher's own: a link activated by a click or
// the keyboard, which WebKit reports as a user gesture on a link. A refresh
// or a script's navigation is neither.
bool started_by_teacher(WebKitNavigationAction* action) {
  return webkit_navigation_action_is_user_gesture(action) &&
         webkit_navigation_action_get_navigation_type(action) ==
             WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
}

}  // namespace

bool opens_externally(std::string_view uri) {
  return uri.substr(0, 7) == "http://" || uri.substr(0, 8) == "https://" ||
         uri.substr(0, 7) == "mailto:";
}

window::window(application& app, std::string label) : m_app(app), m_label(std::move(label)) {}

result<std::unique_ptr<window>> window::create(application& app, const window_config& config) {
  if (window* existing = app.find_window(config.label); existing && existing->gtk_window())
    return fail("a webview with label `" + config.label + "` already exists");
  std::unique_ptr<window> self(new window(app, config.label));

  // The web view keeps the content manager; this reference goes at the end
  // of the block.
  auto manager = gobject_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  self->m_content_manager = manager.get();
  self->m_web_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(), "network-session",
                   app.network_session(), "user-content-manager", self->m_content_manager,
                   "is-controlled-by-automation", app.automation() ? TRUE : FALSE, nullptr));

  WebKitSettings* settings = webkit_web_view_get_settings(self->m_web_view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  apply_render_path(settings);

  self->m_window = GTK_WINDOW(gtk_application_window_new(app.gtk_app()));
  gtk_window_set_title(self->m_window, config.title.c_str());
  gtk_window_set_default_size(self->m_window, config.width, config.height);
  gtk_window_set_resizable(self->m_window, config.resizable);
  gtk_window_set_decorated(self->m_window, config.decorations);
  gtk_window_set_child(self->m_window, GTK_WIDGET(self->m_web_view));
  if (config.maximized) gtk_window_maximize(self->m_window);
  disarm_web_view_keys(self->m_web_view);
  // Ctrl+Q is taken after the page: WebKit hands the window the keys its
  // page did not take, in their order, so every key typed before Ctrl+Q has
  // reached the page (and its writes are under way) when it comes here.
  GtkEventController* shortcuts = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(shortcuts, GTK_PHASE_BUBBLE);
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(shortcuts),
      gtk_shortcut_new(gtk_shortcut_trigger_parse_string("<Control>q"),
                       gtk_callback_action_new(&window::on_quit_key, self.get(), nullptr)));
  gtk_widget_add_controller(GTK_WIDGET(self->m_window), shortcuts);
  keep_clicks_behind_keys(self->m_window, self->m_web_view, self->m_label);
  close_when_x_window_lost(self->m_window);

  // Every handler takes the window object as its data, so that they are
  // disconnected together (disconnect_signals).
  g_signal_connect(self->m_web_view, "decide-policy", G_CALLBACK(&window::on_decide_policy),
                   self.get());
  g_signal_connect(self->m_window, "destroy", G_CALLBACK(&window::on_destroy), self.get());
  g_signal_connect(self->m_web_view, "load-changed", G_CALLBACK(&window::on_load_changed),
                   self.get());
  g_signal_connect(self->m_web_view, "close", G_CALLBACK(&window::on_close_requested), self.get());
  g_signal_connect_after(self->m_window, "realize", G_CALLBACK(&window::on_realized), self.get());

  app.attach_web_view(*self);

  // The configured address is relative to the page origin; "index.html" is
  // its root, so the router sees "/".
  std::string target = config.url;
  if (target.rfind("./", 0) == 0) target.erase(0, 2);
  if (target == "index.html") target.clear();
  webkit_web_view_load_uri(self->m_web_view, (std::string(page_origin) + "/" + target).c_str());
  return self;
}

window::~window() {
  disconnect_signals();
  if (m_window) gtk_window_destroy(m_window);
}

void window::disconnect_signals() {
  if (m_web_view) g_signal_handlers_disconnect_by_data(m_web_view, this);
  if (m_window) g_signal_handlers_disconnect_by_data(m_window, this);
}

// Which renderer GTK took for the window: the way to tell, from a log, how a
// machine draws.
void window::on_realized(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<window*>(data);
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(widget));
  core::log_info("velmora::shell", "window `" + self->m_label + "` drawn by " +
                                       (renderer ? G_OBJECT_TYPE_NAME(renderer) : "no renderer"));
}

void window::present() {
  gtk_window_present(m_window);
}

void window::maximize() {
  gtk_window_maximize(m_window);
}

void window::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(m_web_view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

gboolean window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  // The blank page holds nothing, so it may stay (an automation session
  // opens it); it is still not ours for the bridge.
  const bool stays = is_our_page(uri) || uri == "about:blank";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && stays) return FALSE;

  // A remote page in our window could reach the command bridge, so links to
  // other origins go to the default browser and the page stays where it is.
  // Only a link the teacher activated goes there: a page that navigates by
  // itself (a refresh in stored text, a script) opens nothing.
  webkit_policy_decision_ignore(decision);
  if (!opens_externally(uri)) {
    if (!stays) core::log_warn("velmora::shell", "navigation refused: " + uri);
  } else if (!started_by_teacher(action)) {
    core::log_warn("velmora::shell", "navigation not started by a click, ignored: " + uri);
  } else {
    core::log_info("velmora::shell", "opening in the default browser: " + uri);
    // Launching a program must not hold the window: the outcome comes later.
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, &on_browser_launched,
                                            g_strdup(uri.c_str()));
  }
  return TRUE;
}

gboolean window::on_quit_key(GtkWidget*, GVariant*, gpointer self) {
  static_cast<window*>(self)->m_app.close_all_windows();
  return TRUE;
}

void window::on_page_gone(std::function<void(const std::string&)> hook) {
  m_page_gone.push_back(std::move(hook));
}

void window::page_gone() {
  for (auto& hook : m_page_gone) hook(m_label);
}

void window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<window*>(self)->page_gone();
}

// The web view asks to be closed (an automation session ending, or the
// page's own window.close()): the window goes with it, as a click on its
// close button would do.
void window::on_close_requested(WebKitWebView*, gpointer self) {
  auto* me = static_cast<window*>(self);
  if (me->m_window) gtk_window_close(me->m_window);
}

void window::on_destroy(GtkWidget*, gpointer self) {
  auto* me = static_cast<window*>(self);
  core::log_debug("velmora::shell", "window `" + me->m_label + "` closed");
  me->page_gone();
  me->disconnect_signals();
  me->m_window = nullptr;
  me->m_web_view = nullptr;
  me->m_app.forget_window(me->m_label);
}

}  // namespace velmora::shell
