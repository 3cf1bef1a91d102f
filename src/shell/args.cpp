/*
 * Turns the JSON arguments of a page's call into typed C++ values, or into a refusal that names
 * the key and the command. Required keys go through one lookup that fails when the key is absent;
 * optional ones go through a read that gives null instead. The fill overloads join both to the
 * struct reader in the header, where the member's type picks the overload and the first failure
 * ends the reading. The reader holds a reference to the request, which must therefore outlive it.
 */
#include "shell/args.hpp"

namespace velmora::shell {

using nlohmann::json;

// Scalars are shown with their value, so 3 gives "integer `3`"; arrays and objects are named by
// kind alone, which keeps their contents out of the refusal.
std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      // By default dump throws on invalid UTF-8; replacing the bad bytes lets the refusal still be
      // built.
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

arg_reader::arg_reader(const invoke_request& request, std::string command)
    : m_request(request), m_command(std::move(command)) {}

velmora::unexpected arg_reader::error(std::string_view key, std::string_view reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + m_command +
              "`: " + std::string(reason));
}

velmora::unexpected arg_reader::mismatch(std::string_view key, const json& found,
                                         std::string_view expected) const {
  return error(
      key, "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected));
}

// The pointer leads into the request's own arguments, without a copy. A key that is present but
// null counts as found, and it is the caller's type check that refuses it.
result<const json*> arg_reader::lookup(std::string_view key) const {
  if (m_request.bytes_payload)
    return error(key, "command " + m_command + " expected a value for key " + std::string(key) +
                          " but the IPC call used a bytes payload");
  const json& args = m_request.args;
  auto it = args.is_object() ? args.find(std::string(key)) : args.end();
  if (!args.is_object() || it == args.end())
    return error(key, "command " + m_command + " missing required key " + std::string(key));
  return &*it;
}

result<std::string> arg_reader::string(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return velmora::unexpected(found.error());
  if (!(*found)->is_string()) return mismatch(key, **found, "a string");
  return (*found)->get<std::string>();
}

result<bool> arg_reader::boolean(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return velmora::unexpected(found.error());
  if (!(*found)->is_boolean()) return mismatch(key, **found, "a boolean");
  return (*found)->get<bool>();
}

result<std::int64_t> arg_reader::integer(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return velmora::unexpected(found.error());
  const json& v = **found;
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= INT64_MAX)
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  // A float is refused even when it is whole: 3.0 gives "invalid type: floating point `3.0`,
  // expected an integer".
  return mismatch(key, v, "an integer");
}

result<std::vector<std::string>> arg_reader::strings(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return velmora::unexpected(found.error());
  const json& v = **found;
  if (!v.is_array()) return mismatch(key, v, "a sequence of strings");
  std::vector<std::string> out;
  for (const auto& item : v) {
    // One wrong item refuses the whole list. The text describes the item under the list's key:
    // ["a", 3] is reported as integer `3` where a string was expected. An empty array passes and
    // gives an empty vector.
    if (!item.is_string()) return mismatch(key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

result<json> arg_reader::any(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return velmora::unexpected(found.error());
  if ((*found)->is_null()) return mismatch(key, **found, "a value");
  return **found;
}

result<std::optional<std::string>> arg_reader::optional_string(std::string_view key) const {
  // A bytes payload, or arguments that are no object, also come back from raw as null, so an
  // optional key then reads as not given, where a required one fails.
  json v = raw(key);
  if (v.is_null()) return std::optional<std::string>{};
  if (!v.is_string()) return mismatch(key, v, "a string");
  return std::optional<std::string>(v.get<std::string>());
}

result<std::optional<bool>> arg_reader::optional_boolean(std::string_view key) const {
  json v = raw(key);
  if (v.is_null()) return std::optional<bool>{};
  if (!v.is_boolean()) return mismatch(key, v, "a boolean");
  return std::optional<bool>(v.get<bool>());
}

json arg_reader::raw(std::string_view key) const {
  if (m_request.bytes_payload || !m_request.args.is_object()) return nullptr;
  auto it = m_request.args.find(std::string(key));
  return it == m_request.args.end() ? json(nullptr) : *it;
}

namespace {

// Moves a read value into its member, or hands the failure on.
template <typename T>
result<void> store(result<T> read, T& out) {
  // On failure the member keeps the value it had.
  if (!read) return velmora::unexpected(read.error());
  out = std::move(*read);
  return {};
}

}  // namespace

result<void> arg_reader::fill(std::string_view key, std::string& out, bool is_path) const {
  if (auto stored = store(string(key), out); !stored) return stored;
  // The text is already in the member at this point, but read drops its whole struct on a failure,
  // so its caller gets the error alone.
  if (is_path && out.find('\0') != std::string::npos) return error(key, nul_in_path_reason);
  return {};
}
// The unnamed flag gives the overloads one shape, so that read can pass is_path whatever the
// member's type.
result<void> arg_reader::fill(std::string_view key, bool& out, bool) const {
  return store(boolean(key), out);
}
result<void> arg_reader::fill(std::string_view key, std::int64_t& out, bool) const {
  return store(integer(key), out);
}
result<void> arg_reader::fill(std::string_view key, std::vector<std::string>& out, bool) const {
  return store(strings(key), out);
}
result<void> arg_reader::fill(std::string_view key, std::optional<std::string>& out, bool) const {
  return store(optional_string(key), out);
}
result<void> arg_reader::fill(std::string_view key, std::optional<bool>& out, bool) const {
  return store(optional_boolean(key), out);
}
result<void> arg_reader::fill(std::string_view key, json& out, bool) const {
  out = raw(key);
  return {};
}

}  // namespace velmora::shell
