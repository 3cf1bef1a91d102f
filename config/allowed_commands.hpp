// The access authority compiled into the application context: which plug-in
// operations the pages of the two windows may call, and the file-system
// plug-in's global scope. The grants themselves are data, kept in
// allowed_commands.json beside this file and embedded at build time.
#pragma once

#include <string_view>

#include "core/result.hpp"
#include "shell/acl.hpp"

namespace velmora::app {

// The embedded JSON text of the table.
std::string_view allowed_commands_json();

// Builds the authority from a table text; fails on a malformed one.
result<shell::access_authority> parse_allowed_commands(std::string_view json_text);

// The application's table; a malformed embedded table throws, which ends the
// start-up with the context-creation failure.
shell::access_authority allowed_command_table();

}  // namespace velmora::app
