/*
 * Turns a JSON table of permitted commands into an access authority in which every listed
 * operation shares one grant. Parsing returns bad input as a failed result, while the loader for
 * the program's own table throws instead.
 */
#include "config/allowed_commands.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace velmora::app {

result<shell::access_authority> parse_allowed_commands(std::string_view json_text) {
  using nlohmann::json;
  try {
    json table = json::parse(json_text);
    shell::grant g;
    g.local_only = table.at("local").get<bool>();
    g.windows = table.at("windows").get<std::vector<std::string>>();
    g.webviews = table.at("webviews").get<std::vector<std::string>>();
    auto twice = table.at("granted_twice").get<std::vector<std::string>>();

    shell::access_authority authority;
    for (const auto& [plugin_name, operations] : table.at("operations").items()) {
      for (const auto& op : operations) {
        std::string short_key = plugin_name + "|" + op.get<std::string>();
        // Plugin "a" with operation "b" is stored as "plugin:a|b"; granted_twice entries are
        // written without the prefix, as "a|b".
        auto& grants = authority.allowed["plugin:" + short_key];
        grants.push_back(g);
        // Two identical grants judge exactly like one; they are kept so the
        // table stays what it was built from.
        if (std::find(twice.begin(), twice.end(), short_key) != twice.end()) grants.push_back(g);
      }
    }
    // Checked once all operations are in, so a misspelt entry fails the table instead of being
    // silently ignored.
    for (const auto& key : twice)
      if (!authority.allowed.count("plugin:" + key))
        return fail("allowed command table: `" + key + "` is granted twice but not listed");
    authority.denied = table.at("denied").get<std::vector<std::string>>();
    const json& fs = table.at("global_scopes").at("fs");
    authority.fs_scope_allow = fs.at("allow").get<std::vector<std::string>>();
    authority.fs_scope_deny = fs.at("deny").get<std::vector<std::string>>();
    return authority;
  } catch (const std::exception& e) {
    // Malformed JSON, a missing key or a wrong value type throws above and becomes an ordinary
    // failure here.
    return fail(std::string("allowed command table: ") + e.what());
  }
}

// Parses anew on each call.
shell::access_authority allowed_command_table() {
  auto parsed = parse_allowed_commands(allowed_commands_json());
  if (!parsed) throw std::runtime_error(parsed.error().message);
  return *parsed;
}

}  // namespace velmora::app
