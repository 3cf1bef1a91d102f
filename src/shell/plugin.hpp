// A plug-in: a name and its operations, each with the place its handler
// runs (placement.hpp). A handler receives the call and answers its reply,
// at once or later from other work.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>

#include "core/result.hpp"
#include "shell/args.hpp"
#include "shell/call.hpp"
#include "shell/placement.hpp"
#include "shell/serial_worker.hpp"

namespace velmora::shell {

struct operation_entry {
  operation_entry() = default;
  template <typename F, typename = std::enable_if_t<std::is_invocable_v<F&, call&>>>
  operation_entry(F run, runs_on where = runs_on::main_loop) : run(std::move(run)), where(where) {}

  operation run;
  runs_on where = runs_on::main_loop;
};

struct plugin {
  std::string name;
  std::map<std::string, operation_entry> operations;
  // Runs the in_order operations one after another; the router makes it
  // when the plug-in has such operations. It goes first when the plug-in
  // goes, after the calls queued on it.
  std::shared_ptr<serial_worker> queue;
};

// Answers a call with a result: the value (null for result<void>), or a
// rejection with its text. JSON values go out as they are, so ordered
// objects keep their order; other values are converted.
template <typename T>
void answer_with(const reply_ptr& r, const result<T>& outcome) {
  if (!outcome) return r->reject(outcome.error().message);
  if constexpr (std::is_void_v<T>)
    r->resolve(nlohmann::json(nullptr));
  else if constexpr (requires { outcome->dump(); })
    r->resolve(*outcome);
  else
    r->resolve(nlohmann::json(*outcome));
}

// An operation that answers before it returns.
inline operation sync_operation(std::function<result<nlohmann::json>(const call&)> run) {
  return [run = std::move(run)](call& c) { answer_with(c.answer, run(c)); };
}

// The argument reader of a plug-in operation: rejections name the operation.
inline arg_reader args_of(const call& c) {
  const std::string& cmd = c.request.command;
  auto bar = cmd.find('|');
  return arg_reader(c.request, bar == std::string::npos ? cmd : cmd.substr(bar + 1));
}

}  // namespace velmora::shell
