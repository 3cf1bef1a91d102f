// Small text helpers of the picture command: extensions of paths and the quoted
// form used in the diagnostic "Copy" line (core/encoding.hpp has the UTF-8 check
// and the ASCII lower-casing).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::commands::picture {

// The text after the last "." of the path's last component. A component without a
// "." or whose only "." is its first character has none; one that ends with "."
// has the empty extension.
std::optional<std::string> extension_of(std::string_view path);

// The text between double quotes, with backslashes before quotes and backslashes,
// and control characters written as \t, \r, \n, \0 or \u{hex}.
std::string quoted(std::string_view text);

}  // namespace velmora::commands::picture
