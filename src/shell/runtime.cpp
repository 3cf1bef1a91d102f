/*
 * Ties the event hub, the router and the windows together for one application. install() queues
 * two hooks: one binds the runtime to the application, the other attaches the bridge to each web
 * view. Events travel the other way, from the hub through deliver() into the page's script.
 */
#include "shell/runtime.hpp"

#include "core/log.hpp"
#include "shell/bridge.hpp"

namespace velmora::shell {

shell_runtime::shell_runtime(const app_context& context)
    : m_router(context.authority), m_os(os_facts()) {
  m_env.events = &m_events;
  m_events.set_deliverer([this](const std::string& label, long long handler,
                                const nlohmann::json& event) { deliver(label, handler, event); });
}

shell_runtime::~shell_runtime() {
  // Nothing may reach the hub once it begins to go, from any thread.
  if (m_forwarding_log) core::set_log_forwarder(nullptr);
  // m_env is declared after m_events and so is destroyed before it; a deliverer left in place
  // could still read it through the captured this.
  m_events.set_deliverer(nullptr);
}

void shell_runtime::forward_log() {
  core::set_log_forwarder(log_to_web_views(m_events));
  m_forwarding_log = true;
}

void shell_runtime::install(const std::shared_ptr<shell_runtime>& self,
                            application_options& options) {
  // Both hooks hold a share of the runtime, which therefore lives as long as they do.
  options.on_setup.push_back([self](application& app) -> result<void> {
    self->bind(app);
    return {};
  });
  options.on_web_view.push_back([self](window& w) { self->attach(w); });
}

void shell_runtime::bind(application& app) {
  m_env.app = &app;
  m_env.context = &app.context();
}

void shell_runtime::attach(window& w) {
  // The context is null until bind() has run; a view attached earlier gets the bridge without
  // homepage and page facts.
  if (m_env.context)
    attach_bridge(w, m_router, m_os, m_env.context->package.homepage, m_env.context->page_facts);
  else
    attach_bridge(w, m_router, m_os);
  // A new page (a reload, another address) or a closed window has none of
  // the old page's callbacks any more.
  auto* hub = &m_events;
  w.on_page_gone([hub](const std::string& label) { hub->forget_window(label); });
}

void shell_runtime::deliver(const std::string& label, long long handler,
                            const nlohmann::json& event) {
  // An event is dropped silently before bind(), or when its window or web view is gone.
  if (!m_env.app) return;
  window* w = m_env.app->find_window(label);
  if (!w || !w->web_view()) return;
  w->evaluate(script_call("window.__VELMORA_INTERNALS__.runCallback",
                          nlohmann::json::array({handler, event})));
}

}  // namespace velmora::shell
