// Replacing a file as a whole: the new content goes to a temporary file in
// the same folder, is flushed to the disk and renamed over the old file, so
// a crash leaves either the old or the new content, never half of it. A
// temporary file such a crash left beside the file (".name.XXXXXX") is
// removed by the next write of the same file.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmora::shell {

result<void> write_file_atomically(const std::string& path, std::string_view content);

}  // namespace velmora::shell
