/*
 * Takes a page call through origin, name and permission to the code that serves it. A call from a
 * foreign origin is rejected first; a name without the plug-in prefix goes to the application's
 * handler, and a prefixed one needs a matching grant before the registry is searched. Plug-ins and
 * the handler have to be registered before the calls that need them, as an unknown name is
 * answered at once as not found.
 */
#include "shell/router.hpp"

#include <algorithm>
#include <memory>

#include "core/log.hpp"
#include "shell/serial_worker.hpp"

namespace velmora::shell {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

}  // namespace

command_router::command_router(access_authority authority) : m_authority(std::move(authority)) {}

void command_router::add_plugin(plugin p) {
  const bool ordered = std::any_of(p.operations.begin(), p.operations.end(), [](const auto& op) {
    return op.second.where == runs_on::in_order;
  });
  // A queue the plug-in brings is kept; otherwise one is made only when some operation asks for
  // order, and the plug-in's operations share it.
  if (ordered && !p.queue) p.queue = std::make_shared<serial_worker>(p.name + "-plugin");
  m_plugins.push_back(std::move(p));
}

void command_router::set_app_commands(app_command_handler handler) {
  m_app_commands = std::move(handler);
}

std::vector<std::string> command_router::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& p : m_plugins) names.push_back(p.name);
  return names;
}

command_router::found command_router::find_operation(const std::string& plugin_name,
                                                     const std::string& op) const {
  for (const auto& p : m_plugins) {
    if (p.name != plugin_name) continue;
    auto it = p.operations.find(op);
    // The first plug-in of that name settles the search: a second one registered under the same
    // name is never consulted, even for an operation the first lacks.
    if (it == p.operations.end()) return {};
    return {&it->second, p.queue.get()};
  }
  return {};
}

void command_router::route(call c) const {
  const invoke_request& req = c.request;
  reply_ptr answer = c.answer;
  // A page from elsewhere must not reach the native side at all, not even the
  // application's own commands.
  if (!req.local_origin) {
    core::log_warn("velmora::shell", "call from a foreign page refused: " + req.command);
    answer->reject(not_allowed_text(req.command));
    return;
  }
  if (req.command.compare(0, plugin_prefix.size(), plugin_prefix) != 0) {
    run_now(
        [this](call& app_call) {
          if (!m_app_commands || !m_app_commands(app_call))
            app_call.answer->reject(not_found_text(app_call.request.command));
        },
        c);
    return;
  }
  // Checked before the lookup, so a page without a grant gets the same refusal whether or not the
  // operation exists.
  if (m_authority
          .matching_grants(req.command, req.window_label, req.webview_label, req.local_origin)
          .empty()) {
    answer->reject(not_allowed_text(req.command));
    return;
  }
  std::string rest = req.command.substr(plugin_prefix.size());
  // Only the first bar splits: "plugin:a|b|c" gives plug-in "a" and operation "b|c". With no bar,
  // the whole rest is the plug-in's name and the operation is empty.
  auto bar = rest.find('|');
  std::string plugin_name = rest.substr(0, bar);
  std::string op = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
  const found target = find_operation(plugin_name, op);
  if (!target.entry) {
    answer->reject(not_found_text(op));
    return;
  }
  run_at(target.entry->where, target.entry->run, std::move(c), target.queue);
}

}  // namespace velmora::shell
