// The application's own commands: the names the page calls with invoke
// beside the plug-in operations, their arguments read by key in a fixed
// order, and the command each runs.
#pragma once

#include "shell/call.hpp"

namespace velmora::app {

// Serves the call when its name is one of the eight commands, exactly as
// written (no case folding, no trimming), and returns true; the call is then
// answered here or by the task started here. Returns false, leaving the
// call unanswered, for any other name.
bool dispatch_command(shell::call& c);

}  // namespace velmora::app
