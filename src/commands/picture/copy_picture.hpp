// The picture import command: copies a teacher's picture, or brings it into the
// data folder turned upright from its EXIF orientation, shrunk to 827 pixels wide
// when it is wider, and saved in the format that the destination's extension names.
#pragma once

#include <string>

#include "core/result.hpp"

namespace velmora::commands {

// Without `resize`: prints the "Copy …" line, copies `src` to `dest` byte for byte and
// answers true. With `resize`: answers false when `src` has no usable extension,
// else imports it and answers true. A copy, decode or save that fails is an error
// whose text begins with "Error ".
velmora::result<bool> copy_picture(const std::string& src, const std::string& dest, bool resize);

}  // namespace velmora::commands
