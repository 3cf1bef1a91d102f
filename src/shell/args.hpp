// Reading the arguments of a call by key, with the rejection texts the page
// sees: "invalid args `key` for command `name`: reason".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "shell/call.hpp"

namespace velmora::shell {

// "invalid type: string \"x\", expected a boolean" and the like: how a value
// of the wrong type is named.
std::string describe_json_value(const nlohmann::json& value);

// One key of a call's arguments and the member of the argument struct it
// fills. The member's type says how the key is read: std::string, bool,
// std::int64_t and std::vector<std::string> are required;
// std::optional<std::string> and std::optional<bool> may be absent or null;
// nlohmann::json takes the value as it is, null when absent.
template <typename S, typename T>
struct arg_key {
  std::string_view name;
  T S::*member;
  bool is_path = false;
};

template <typename S, typename T>
constexpr arg_key<S, T> arg(std::string_view name, T S::*member) {
  return {name, member};
}

// A key that names a file: a text holding a NUL byte is refused before
// anything else looks at it, since the system calls would stop at the NUL
// and reach another file than the one checked.
template <typename S>
constexpr arg_key<S, std::string> path_arg(std::string_view name, std::string S::*member) {
  return {name, member, true};
}

// The text of the refusal: "... : the path holds a NUL byte".
inline constexpr std::string_view nul_in_path_reason = "the path holds a NUL byte";

class arg_reader {
 public:
  // `command` is the name that the rejection texts show.
  arg_reader(const invoke_request& request, std::string command);

  // Fills a struct of the arguments, key after key in the order given, and
  // stops at the first key that cannot be read.
  template <typename S, typename... T>
  result<S> read(arg_key<S, T>... keys) const {
    S out{};
    result<void> status;
    (static_cast<bool>(status = fill(keys.name, out.*(keys.member), keys.is_path)) && ...);
    if (!status) return velmora::unexpected(status.error());
    return out;
  }

  result<std::string> string(std::string_view key) const;
  result<bool> boolean(std::string_view key) const;
  result<std::int64_t> integer(std::string_view key) const;
  result<std::vector<std::string>> strings(std::string_view key) const;
  result<nlohmann::json> any(std::string_view key) const;  // any value but null

  // Optional keys: absent or null gives nothing, another type an error.
  result<std::optional<std::string>> optional_string(std::string_view key) const;
  result<std::optional<bool>> optional_boolean(std::string_view key) const;
  // The value itself, or null when absent.
  nlohmann::json raw(std::string_view key) const;

  // "invalid args `key` for command `name`: invalid type: …, expected …".
  velmora::unexpected mismatch(std::string_view key, const nlohmann::json& found,
                               std::string_view expected) const;

 private:
  result<const nlohmann::json*> lookup(std::string_view key) const;
  velmora::unexpected error(std::string_view key, std::string_view reason) const;

  result<void> fill(std::string_view key, std::string& out, bool is_path) const;
  result<void> fill(std::string_view key, bool& out, bool) const;
  result<void> fill(std::string_view key, std::int64_t& out, bool) const;
  result<void> fill(std::string_view key, std::vector<std::string>& out, bool) const;
  result<void> fill(std::string_view key, std::optional<std::string>& out, bool) const;
  result<void> fill(std::string_view key, std::optional<bool>& out, bool) const;
  result<void> fill(std::string_view key, nlohmann::json& out, bool) const;

  const invoke_request& m_request;
  std::string m_command;
};

}  // namespace velmora::shell
