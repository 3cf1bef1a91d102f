#pragma once

#include "shell/app_context.hpp"

namespace velmora::app {

// The application's icon at 32 × 32, 8-bit RGBA, in read-only data.
shell::window_icon default_window_icon();

}  // namespace velmora::app
