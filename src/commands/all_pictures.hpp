// The names of a folder's entries, in the order the file system lists them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace velmora::commands {

// A folder that cannot be opened writes one "Error …" line to `out` and
// gives the empty list; an entry that cannot be read or whose name is not
// UTF-8 fails the whole listing.
result<std::vector<std::string>> get_all_pictures(const std::string& pictures_path,
                                                  std::ostream& out);

// "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }"
std::string describe_os_error(int code);

}  // namespace velmora::commands
