// A plug-in: a name and its operations. A handler receives the call and
// answers its reply, at once or later from other work.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "core/result.hpp"
#include "shell/args.hpp"
#include "shell/call.hpp"

namespace velmora::shell {

using operation = std::function<void(call&)>;

struct plugin {
  std::string name;
  std::map<std::string, operation> operations;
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
