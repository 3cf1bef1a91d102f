// The access authority compiled into the application context.
#pragma once

#include "shell/acl.hpp"

namespace velmora::app {

shell::access_authority allowed_command_table();

}  // namespace velmora::app
