#include "config/allowed_commands.hpp"

namespace velmora::app {

shell::access_authority allowed_command_table() {
  shell::access_authority authority;
  authority.fs_scope_allow = {"**", "$APPCONFIG/**"};
  return authority;
}

}  // namespace velmora::app
