/*
 * Pure text functions that share no state: one narrows a path to its last real component before
 * looking for a dot, the other copies a string byte by byte, swapping quotes, backslashes and
 * control characters for escapes.
 */
#include "commands/picture/path_text.hpp"

#include <cstdio>

namespace velmora::commands::picture {

std::optional<std::string> extension_of(std::string_view path) {
  // Trailing separators and "." components do not name a file of their own.
  while (true) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Both endings can alternate, so the loop runs until neither is left: "a/b.png/./" becomes
    // "a/b.png/.", then "a/b.png".
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 control characters arrive as the two bytes C2 80 … C2 9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        char escape[16];
        std::snprintf(escape, sizeof escape, "\\u{%x}", next);
        out += escape;
        ++i;
        continue;
      }
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        // Bytes from 0x80 up are copied unchanged, which keeps other UTF-8 sequences whole.
        if (c < 0x20 || c == 0x7F) {
          char escape[16];
          std::snprintf(escape, sizeof escape, "\\u{%x}", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace velmora::commands::picture
