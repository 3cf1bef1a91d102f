// The page's files as built into the program.
#pragma once

#include "shell/asset_table.hpp"

namespace velmora::app {

const shell::asset_table& embedded_assets();

}  // namespace velmora::app
