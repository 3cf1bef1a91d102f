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

// The text with which the import turns down a picture that it decoded but could
// not save to `dest`: the encoder refused it (samples, size, a format that is read
// only), or the file could not be written. `kind` is the format of `dest`'s
// extension, none when it names no format.
std::string save_refusal_text(std::string_view src, std::string_view dest,
                              std::optional<format> kind, const velmora::error& failure);

// The text for an import that could not read the chosen file, or could not make
// its temporary copy (`temporary` true).
std::string read_refusal_text(std::string_view src, bool temporary, const velmora::error& failure);

}  // namespace velmora::commands::picture
