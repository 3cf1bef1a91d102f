// Shows a file in the file manager: the desktop's file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems, the file selected), else the
// containing folder with the default application. Nothing here waits: the
// outcome comes back later on the main loop.
#pragma once

#include <functional>
#include <string>

#include "core/result.hpp"

namespace velmora::commands {

void show_in_folder(const std::string& path, std::function<void(result<void>)> done);

}  // namespace velmora::commands
