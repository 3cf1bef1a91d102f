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

class arg_reader {
 public:
  // `command` is the name that the rejection texts show.
  arg_reader(const invoke_request& request, std::string command);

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

 private:
  result<const nlohmann::json*> lookup(std::string_view key) const;
  velmora::unexpected mismatch(std::string_view key, const nlohmann::json& found,
                               std::string_view expected) const;
  velmora::unexpected error(std::string_view key, std::string_view reason) const;

  const invoke_request& m_request;
  std::string m_command;
};

}  // namespace velmora::shell
