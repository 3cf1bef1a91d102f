// The text with which the import turns down a picture that cannot be decoded: in
// French, naming the file the teacher chose and what she can do about it, with the
// decoder's own words after it in parentheses for whoever reads the logs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/picture/codecs.hpp"
#include "core/result.hpp"

namespace velmora::commands::picture {

// `src` is the chosen file's path, `extension` its extension as written, `kind` the
// format that the extension names (none when it names no format).
std::string refusal_text(std::string_view src, std::string_view extension,
                         std::optional<format> kind, const velmora::error& failure);

}  // namespace velmora::commands::picture
